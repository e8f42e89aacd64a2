#!/usr/bin/env bash
# Builds a table of ROWS rows (default 1,000,000: integer key, short text,
# float, decimal(12,2), date-time, boolean, 100-character text) in SQLite and
# in PostgreSQL, then times tessaly-cli against the reference tools on the same
# rows and prints each ratio (ours / reference; below 1 is faster or smaller):
#
#   SQLite  --format count  vs  sqlite3 FILE "select * from t" >/dev/null
#   SQLite  --format count  vs  sqlite_floor (stepping every row into the same
#                               column buffers, nothing else)
#   SQLite  --format csv    vs  sqlite3 -csv
#   PostgreSQL --format count  vs  psql -At          (time and peak memory)
#   PostgreSQL --format csv    vs  psql \copy (...) to stdout csv
#   SQLite ODBC driver count   vs  the SQLite provider  (when SQLite3 is installed)
#   psqlODBC Unicode count     vs  the PostgreSQL provider (when installed)
#
# and, for each ODBC driver, odbc_floor (binding every column once and
# fetching blocks of rows, looking at nothing) against tessaly-cli through
# the same driver and against the native provider: what is left for the
# program to win, and what the driver costs any client.
#
# The two commands of a pair run alternately RUNS times (default 5) and the
# medians are compared, which keeps a busy machine's drift out of the ratio.
# Each pair shows wall time, CPU time (user + system, which other work on
# the machine disturbs less) and peak memory.
#
#   tests/bench/run-data-bench.sh [BUILD_DIR] [ROWS]
#
# PostgreSQL: uses TESSALY_TEST_PG_* when set, otherwise starts a throwaway
# server with scripts/test-postgres. sqlite_floor and odbc_floor are built
# with -DTESSALY_BUILD_BENCH=ON; without them their lines are left out.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rows=${2:-1000000}
runs=${RUNS:-5}
cli=$build/tools/tessaly-cli
floor=$build/tests/bench/sqlite_floor
odbc_floor=$build/tests/bench/odbc_floor
[ -x "$cli" ] || { echo "no tessaly-cli in $build/tools (build it first)" >&2; exit 2; }
work=$(mktemp -d /tmp/tessaly-bench.XXXXXX)
started_pg=0
cleanup() {
    [ "$started_pg" = 1 ] && stop_test_postgres
    rm -rf "$work"
}
trap cleanup EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# pair NAME "OURS" "REFERENCE": runs both shell command lines alternately and
# prints the medians of time and peak memory and their ratios.
pair() {
    local name=$1 ours=$2 ref=$3 i
    : >"$work/a"
    : >"$work/b"
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f "%e %M %U %S" -o "$work/t" bash -c "$ours" >/dev/null
        cat "$work/t" >>"$work/a"
        /usr/bin/time -f "%e %M %U %S" -o "$work/t" bash -c "$ref" >/dev/null
        cat "$work/t" >>"$work/b"
    done
    local ta ma ca tb mb cb
    ta=$(awk '{ print $1 }' "$work/a" | median)
    ma=$(awk '{ print $2 }' "$work/a" | median)
    ca=$(awk '{ print $3 + $4 }' "$work/a" | median)
    tb=$(awk '{ print $1 }' "$work/b" | median)
    mb=$(awk '{ print $2 }' "$work/b" | median)
    cb=$(awk '{ print $3 + $4 }' "$work/b" | median)
    printf '%-36s %7.2f %7.2f %6.2fx %7.2f %7.2f %6.2fx %9d %9d %6.2fx\n' "$name" \
        "$ta" "$tb" "$(awk "BEGIN { print ($tb > 0) ? $ta / $tb : 0 }")" \
        "$ca" "$cb" "$(awk "BEGIN { print ($cb > 0) ? $ca / $cb : 0 }")" \
        "$ma" "$mb" "$(awk "BEGIN { print ($mb > 0) ? $ma / $mb : 0 }")"
}

# --- SQLite ---
db=$work/bench.db
echo "building $rows rows in SQLite ..." >&2
sqlite3 "$db" <<SQL
create table t(id integer primary key, name varchar(20), price double,
               amount numeric(12,2), created timestamp, flag boolean, note text);
with recursive c(i) as (select 1 union all select i + 1 from c where i < $rows)
insert into t select i, 'name_' || i, i * 0.5, round(i * 1.01, 2),
                     datetime(1700000000 + i, 'unixepoch'), i % 2,
                     substr(printf('%0100d', i) || 'x', 1, 100) from c;
SQL
sqlite_conn="Provider=SQLite;Data Source=$db"
ours_sqlite=$(printf '%q ' "$cli" query --connection "$sqlite_conn" --sql "select * from t")

# --- PostgreSQL ---
if [ -z "${TESSALY_TEST_PG_HOST:-}" ]; then
    # shellcheck source=/dev/null
    source "$root/scripts/test-postgres"
    TESSALY_TEST_PG_PORT=${BENCH_PG_PORT:-54339} start_test_postgres >&2
    started_pg=1
fi
pg="psql -q -h $TESSALY_TEST_PG_HOST -p $TESSALY_TEST_PG_PORT -U $TESSALY_TEST_PG_USER $TESSALY_TEST_PG_DATABASE"
echo "building $rows rows in PostgreSQL ..." >&2
$pg -v ON_ERROR_STOP=1 >/dev/null <<SQL
drop table if exists bench_t;
create table bench_t(id integer primary key, name varchar(20), price double precision,
                     amount numeric(12,2), created timestamp, flag boolean, note text);
insert into bench_t select i, 'name_' || i, i * 0.5, round(i * 1.01, 2),
                     to_timestamp(1700000000 + i) at time zone 'UTC', i % 2 = 1,
                     substr(lpad(i::text, 100, '0') || 'x', 1, 100)
              from generate_series(1, $rows) i;
vacuum analyze bench_t;
SQL
pg_conn="Provider=PostgreSQL;Host=$TESSALY_TEST_PG_HOST;Port=$TESSALY_TEST_PG_PORT;Database=$TESSALY_TEST_PG_DATABASE;User ID=$TESSALY_TEST_PG_USER"
ours_pg=$(printf '%q ' "$cli" query --connection "$pg_conn" --sql "select * from bench_t")

echo
echo "rows: $rows, medians of $runs alternating runs"
echo
printf '%-36s %7s %7s %7s %7s %7s %7s %9s %9s %7s\n' "" "ours s" "ref s" "wall" \
    "ours s" "ref s" "CPU" "ours KiB" "ref KiB" "memory"
pair "SQLite count vs sqlite3" "$ours_sqlite --format count" "sqlite3 '$db' 'select * from t'"
if [ -x "$floor" ]; then
    pair "SQLite count vs stepping loop" "$ours_sqlite --format count" \
        "'$floor' '$db' 'select * from t'"
fi
pair "SQLite csv vs sqlite3 -csv" "$ours_sqlite --format csv" \
    "sqlite3 -csv '$db' 'select * from t'"
pair "PostgreSQL count vs psql -At" "$ours_pg --format count" "$pg -Atc 'select * from bench_t'"
pair "PostgreSQL csv vs psql \\copy csv" "$ours_pg --format csv" \
    "$pg -c '\\copy (select * from bench_t) to stdout csv'"

# The same rows through the ODBC drivers, against the native providers.
have_driver() { odbcinst -q -d 2>/dev/null | grep -qx "\[$1\]"; }
if have_driver SQLite3; then
    odbc_sqlite=$(printf '%q ' "$cli" query --connection "Provider=ODBC;Driver=SQLite3;Database=$db" \
        --sql "select * from t")
    pair "SQLite ODBC driver count vs SQLite" "$odbc_sqlite --format count" "$ours_sqlite --format count"
    if [ -x "$odbc_floor" ]; then
        floor_sqlite=$(printf '%q ' "$odbc_floor" "Driver=SQLite3;Database=$db;StepAPI=1" \
            "select * from t")
        pair "SQLite ODBC count vs ODBC floor" "$odbc_sqlite --format count" "$floor_sqlite"
        pair "SQLite ODBC floor vs SQLite" "$floor_sqlite" "$ours_sqlite --format count"
    fi
fi
if have_driver "PostgreSQL Unicode"; then
    odbc_pg="Provider=ODBC;Driver={PostgreSQL Unicode};Server=$TESSALY_TEST_PG_HOST"
    odbc_pg="$odbc_pg;Port=$TESSALY_TEST_PG_PORT;Database=$TESSALY_TEST_PG_DATABASE"
    odbc_pg="$odbc_pg;Uid=$TESSALY_TEST_PG_USER;BoolsAsChar=0"
    odbc_pg=$(printf '%q ' "$cli" query --connection "$odbc_pg" --sql "select * from bench_t")
    pair "psqlODBC count vs PostgreSQL" "$odbc_pg --format count" "$ours_pg --format count"
    if [ -x "$odbc_floor" ]; then
        floor_conn="Driver={PostgreSQL Unicode};Server=$TESSALY_TEST_PG_HOST"
        floor_conn="$floor_conn;Port=$TESSALY_TEST_PG_PORT;Database=$TESSALY_TEST_PG_DATABASE"
        floor_conn="$floor_conn;Uid=$TESSALY_TEST_PG_USER;BoolsAsChar=0;UseDeclareFetch=1;Fetch=10000"
        floor_pg=$(printf '%q ' "$odbc_floor" --wide "$floor_conn" "select * from bench_t")
        pair "psqlODBC count vs ODBC floor" "$odbc_pg --format count" "$floor_pg"
        pair "psqlODBC floor vs PostgreSQL" "$floor_pg" "$ours_pg --format count"
    fi
fi
