select `a;b`, 'it\'s;' from t; select :x;
