#!/usr/bin/env bash
# Imports a CSV file of ROWS rows (default 1,000,000) by 10 columns (integers,
# decimals, text, dates, timestamps, booleans) with tessaly-cli, and compares
# it with what the engines' own tools do with the same file:
#   SQLite      `sqlite3 DB ".import --csv FILE t"`
#   PostgreSQL  `psql -c "\copy t from FILE csv header"`
# Each into a table that exists with the columns' types (ours checks every
# value against them first), and for SQLite also into a new table (ours finds
# the types from every value, sqlite3 makes every column text). Prints the
# best of RUNS (default 3) times with peak memory, and each ratio as the
# median of RUNS paired runs (the two commands in turn).
#
# PostgreSQL is measured when TESSALY_TEST_PG_* name a server, or when
# scripts/test-postgres can start one (TESSALY_TEST_PG_PORT, default 54399).
#
#   tests/bench/import-bench.sh [BUILD_DIR] [ROWS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rows=${2:-1000000}
runs=${RUNS:-3}
cli=$build/tools/tessaly-cli
[ -x "$cli" ] || { echo "no tessaly-cli in $build/tools (build it first)" >&2; exit 2; }
work=$(mktemp -d /tmp/tessaly-import-bench.XXXXXX)
started_pg=""
cleanup() {
    if [ -n "$started_pg" ]; then stop_test_postgres; fi
    rm -rf "$work"
}
trap cleanup EXIT

# the command line run after a fresh start: $1 prepares, $2 is measured
timed() {
    bash -c "$1" >/dev/null 2>&1
    /usr/bin/time -f "%e %M" -o "$work/time" bash -c "$2" >/dev/null
    cat "$work/time"
}

# best "seconds peakKiB" of $runs runs
measure() {
    local best_t="" best_m="" t m i
    for ((i = 0; i < runs; i++)); do
        read -r t m < <(timed "$1" "$2")
        if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
        if [ -z "$best_m" ] || [ "$m" -lt "$best_m" ]; then best_m=$m; fi
    done
    echo "$best_t $best_m"
}

# median of $runs ratios time(A)/time(B), each run after its preparation
paired_ratio() {
    local i ta tb
    for ((i = 0; i < runs; i++)); do
        read -r ta _ < <(timed "$1" "$2")
        read -r tb _ < <(timed "$3" "$4")
        awk "BEGIN{printf \"%.4f\n\", $ta / ($tb < 0.01 ? 0.01 : $tb)}"
    done | sort -n | awk '{r[NR] = $1} END{printf "%.2f", NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2}'
}

csv=$work/data.csv
echo "writing $rows rows x 10 columns ..." >&2
awk -v n="$rows" 'BEGIN {
    print "id,code,name,price,amount,born,created,flag,qty,note"
    for (i = 1; i <= n; i++)
        printf "%d,%05d,name_%d,%.2f,%d.%02d,%04d-%02d-%02d,%04d-%02d-%02d %02d:%02d:%02d,%s,%d,\"note %d, with a comma\"\n",
            i, i % 100000, i, i * 0.37, i % 9999, i % 100, 1950 + i % 70, 1 + i % 12, 1 + i % 28,
            2000 + i % 25, 1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 60,
            (i % 2 ? "true" : "false"), i % 1000, i
}' >"$csv"
size=$(stat -c %s "$csv")
columns="id bigint, code text, name text, price numeric(12,2), amount numeric(12,2), born date,
         created timestamp, flag boolean, qty integer, note text"

db=$work/bench.db
sqlite_prepare_new="rm -f '$db'"
sqlite_prepare_existing="rm -f '$db'; sqlite3 '$db' 'create table t($columns)'"
ours_sqlite_new="'$cli' import --connection 'Provider=SQLite;Data Source=$db;Create=true' --table t --file '$csv' --create"
ours_sqlite_existing="'$cli' import --connection 'Provider=SQLite;Data Source=$db' --table t --file '$csv'"
sqlite3_new="sqlite3 '$db' '.import --csv $csv t'"
sqlite3_existing="sqlite3 '$db' '.import --csv --skip 1 $csv t'"

echo
echo "rows: $rows x 10 columns, file $((size / 1048576)) MB, best of $runs"
printf '%-44s %9s %12s\n' "import" "seconds" "peak KiB"
show() {
    local t m
    read -r t m < <(measure "$2" "$3")
    printf '%-44s %9s %12s\n' "$1" "$t" "$m"
}
show "SQLite, new table: tessaly-cli" "$sqlite_prepare_new" "$ours_sqlite_new"
show "SQLite, new table: sqlite3 .import" "$sqlite_prepare_new" "$sqlite3_new"
show "SQLite, existing table: tessaly-cli" "$sqlite_prepare_existing" "$ours_sqlite_existing"
show "SQLite, existing table: sqlite3 .import" "$sqlite_prepare_existing" "$sqlite3_existing"

pg_ok=""
if [ -z "${TESSALY_TEST_PG_HOST:-}" ]; then
    # shellcheck source=../../scripts/test-postgres
    if source "$root/scripts/test-postgres" &&
        TESSALY_TEST_PG_PORT=${TESSALY_TEST_PG_PORT:-54399} start_test_postgres >/dev/null 2>&1; then
        started_pg=1
    fi
fi
if [ -n "${TESSALY_TEST_PG_HOST:-}" ]; then
    pg_ok=1
    export PGHOST=$TESSALY_TEST_PG_HOST PGPORT=$TESSALY_TEST_PG_PORT
    export PGUSER=$TESSALY_TEST_PG_USER PGDATABASE=$TESSALY_TEST_PG_DATABASE
    pg_conn="Provider=PostgreSQL;Host=$PGHOST;Port=$PGPORT;Database=$PGDATABASE;User ID=$PGUSER"
    pg_prepare="psql -q -c 'drop table if exists import_bench' -c 'create table import_bench($columns)'"
    ours_pg="'$cli' import --connection '$pg_conn' --table import_bench --file '$csv'"
    psql_copy="psql -q -c '\\copy import_bench from $csv csv header'"
    show "PostgreSQL, existing table: tessaly-cli" "$pg_prepare" "$ours_pg"
    show "PostgreSQL, existing table: psql \\copy" "$pg_prepare" "$psql_copy"
fi

echo
echo "ratios (median of $runs paired runs; below 1 is faster than the engine's tool)"
printf '%-44s %s\n' "SQLite new table / sqlite3 .import" \
    "$(paired_ratio "$sqlite_prepare_new" "$ours_sqlite_new" "$sqlite_prepare_new" "$sqlite3_new")"
printf '%-44s %s\n' "SQLite existing table / sqlite3 .import" \
    "$(paired_ratio "$sqlite_prepare_existing" "$ours_sqlite_existing" "$sqlite_prepare_existing" "$sqlite3_existing")"
if [ -n "$pg_ok" ]; then
    printf '%-44s %s\n' "PostgreSQL / psql \\copy" \
        "$(paired_ratio "$pg_prepare" "$ours_pg" "$pg_prepare" "$psql_copy")"
else
    echo "PostgreSQL: no server (set TESSALY_TEST_PG_* or install PostgreSQL)"
fi
