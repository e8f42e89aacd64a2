do $$ begin perform 1; end $$; select :p::int; /* /* ; */ ; */ update t set a = 1;
