#!/usr/bin/env bash
# Builds a table of ROWS rows (default 1,000,000: integer key, short text,
# float, decimal, date-time, boolean, 100-character text) in SQLite and in
# PostgreSQL, then prints side by side the whole-process time and peak memory
# of `tessaly-cli query --format count` and of sqlite3 / psql fetching the
# same rows, best of RUNS (default 3).
#
#   tests/bench/run-data-bench.sh [BUILD_DIR] [ROWS]
#
# PostgreSQL: uses TESSALY_TEST_PG_* when set, otherwise starts a throwaway
# server with scripts/test-postgres.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rows=${2:-1000000}
runs=${RUNS:-3}
cli=$build/tools/tessaly-cli
[ -x "$cli" ] || { echo "no tessaly-cli in $build/tools (build it first)" >&2; exit 2; }
work=$(mktemp -d /tmp/tessaly-bench.XXXXXX)
started_pg=0
cleanup() {
    [ "$started_pg" = 1 ] && stop_test_postgres
    rm -rf "$work"
}
trap cleanup EXIT

# best "seconds peakKiB" of $runs runs of the command
measure() {
    local best_t="" best_m="" t m i
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
        read -r t m <"$work/time"
        if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
        if [ -z "$best_m" ] || [ "$m" -lt "$best_m" ]; then best_m=$m; fi
    done
    echo "$best_t $best_m"
}

row() { printf '%-44s %12s %12s\n' "$@"; }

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
raw=$(sqlite3 "$db" "select sum(8 + length(name) + 8 + length(cast(amount as text)) + 8 + 1 + length(note)) from t")
sqlite_conn="Provider=SQLite;Data Source=$db"
read -r tc mc < <(measure "$cli" query --connection "$sqlite_conn" --sql "select * from t" --format count)
read -r t0 m0 < <(measure "$cli" query --connection "$sqlite_conn" --sql "select * from t where 0" --format count)
read -r ts ms < <(measure sqlite3 "$db" "select * from t")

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
read -r tp mp < <(measure "$cli" query --connection "$pg_conn" --sql "select * from bench_t" --format count)
read -r tq mq < <(measure $pg -Atc "select * from bench_t")

budget=$(awk "BEGIN{printf \"%d\", (1.3 * $raw + 16 * $rows) / 1024}")
echo
echo "rows: $rows   raw size of the values: $((raw / 1024)) KiB   memory budget: $budget KiB"
echo
row "" "tessaly-cli" "reference"
row "SQLite time (s), vs sqlite3" "$tc" "$ts"
row "PostgreSQL time (s), vs psql -Atc" "$tp" "$tq"
row "SQLite peak RSS (KiB), vs sqlite3" "$mc" "$ms"
row "PostgreSQL peak RSS (KiB), vs psql" "$mp" "$mq"
row "RSS with no rows (KiB)" "$m0" ""
row "SQLite rows held (KiB), vs budget" "$((mc - m0))" "$budget"
row "PostgreSQL rows held (KiB), vs budget" "$((mp - m0))" "$budget"
