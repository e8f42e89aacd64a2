select * from [odd:name] where id = :id and note <> ':not' -- :no
 and "a:b" = :b