create trigger tr after insert on t begin update u set n = n + 1; end; select [a;b] from t;
