#!/usr/bin/env bash
# Builds a table of ROWS rows (default 1,000,000: integer key, short text,
# float, decimal(12,2), date-time, boolean, 100-character text) in SQLite and
# in PostgreSQL, then times tessaly-cli against the reference tools on the same
# rows and prints each ratio (ours / reference; below 1 is faster or smaller).
# Each pair does the same work on both sides: the same rows, formatted the
# same way (or not at all on both sides), titles included, written to the
# same place:
#
#   SQLite  csv   >/dev/null      vs  sqlite3 -csv -header >/dev/null
#   SQLite  count (no text)       vs  sqlite_floor (stepping every row into the
#                                     same column buffers, nothing else)
#   PostgreSQL csv                vs  psql --csv with FETCH_COUNT (a cursor, as ours)
#   PostgreSQL csv                vs  psql \copy (...) to stdout csv header
#   SQLite ODBC driver count      vs  the SQLite provider  (when SQLite3 is installed)
#   psqlODBC Unicode count        vs  the PostgreSQL provider (when installed)
#
# Three lines, marked as unfair, show what earlier versions of this script
# compared, for comparison with their figures: our count (no text at all)
# against sqlite3 formatting every row, against psql -At holding the whole
# result in memory, and against psql -At fetching through a cursor.
#
# For each ODBC driver, odbc_floor (binding every column once and fetching
# blocks of rows, looking at nothing) runs against tessaly-cli through the
# same driver and against the native provider: what is left for the program
# to win, and what the driver costs any client.
#
# The two commands of a pair run alternately RUNS times (default 5). Shown
# are the medians of each side and the median of the per-pair ratios, which
# keeps a busy machine's drift out of the ratio: wall time, CPU time (user +
# system, which other work on the machine disturbs less) and peak memory.
# For PostgreSQL a cursor moves work to the server, so the client's CPU alone
# flatters it: the server's CPU for the run is read from /proc (the
# postmaster with its reaped backends and its live children; the server must
# run on this machine) and shown with the sum of both.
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
# Rows a round trip: the PostgreSQL provider's cursor fetches this many.
fetch_count=${FETCH_COUNT:-2000}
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

# The server's CPU seconds so far: the postmaster, the backends it has reaped
# (its children's times) and its live children. Empty when the server does
# not run on this machine.
postmaster=""
ticks=$(getconf CLK_TCK)
server_cpu() {
    [ -n "$postmaster" ] || return 0
    { sed 's/^.*) //' "/proc/$postmaster/stat" | awk '{ print $12 + $13 + $14 + $15 }'
      for c in $(ps -o pid= --ppid "$postmaster"); do
          sed 's/^.*) //' "/proc/$c/stat" 2>/dev/null | awk '{ print $12 + $13 }'
      done; } | awk -v hz="$ticks" '{ t += $1 } END { printf "%.3f\n", t / hz }'
}
# Waits until the postmaster has reaped the backend of the run that just
# ended, so that its CPU is counted in this run and not the next.
server_settle() {
    [ -n "$postmaster" ] || return 0
    local i
    for ((i = 0; i < 200; i++)); do
        [ "$(ps -o pid= --ppid "$postmaster" | wc -l)" -le "$server_children" ] && return 0
        sleep 0.01
    done
}

# run SIDE "COMMAND": one timed run, appended to $work/SIDE as
# "wall peakKiB clientCPU serverCPU".
run() {
    local side=$1 cmd=$2 before after wall mem user sys
    before=$(server_cpu)
    /usr/bin/time -f "%e %M %U %S" -o "$work/t" bash -c "$cmd" >/dev/null
    server_settle
    after=$(server_cpu)
    read -r wall mem user sys <"$work/t"
    echo "$wall $mem $(awk "BEGIN { print $user + $sys }") $(awk "BEGIN { print ${after:-0} - ${before:-0} }")" >>"$work/$side"
}

# col SIDE N: the median of column N of a side's runs
col() { awk -v n="$2" '{ print $n }' "$work/$1" | median; }
# ratio N: the median of the per-pair ratios of column N (ours / reference);
# column 5 is client plus server CPU.
ratio() {
    paste -d' ' "$work/a" "$work/b" | awk -v n="$1" '{
        a = (n == 5) ? $3 + $4 : $n; b = (n == 5) ? $7 + $8 : $(n + 4)
        print (b > 0) ? a / b : 0 }' | median
}

# pair NAME "OURS" "REFERENCE" [server]: runs both shell command lines
# alternately; with "server" the server's CPU is shown too.
pair() {
    local name=$1 ours=$2 ref=$3 server=${4:-} i
    : >"$work/a"
    : >"$work/b"
    for ((i = 0; i < runs; i++)); do
        run a "$ours"
        run b "$ref"
    done
    printf '%-44s %7.2f %7.2f %6.2fx %7.2f %7.2f %6.2fx %9d %9d %6.2fx\n' "$name" \
        "$(col a 1)" "$(col b 1)" "$(ratio 1)" "$(col a 3)" "$(col b 3)" "$(ratio 3)" \
        "$(col a 2)" "$(col b 2)" "$(ratio 2)"
    if [ "$server" = server ] && [ -n "$postmaster" ]; then
        local sa sb
        sa=$(awk '{ print $3 + $4 }' "$work/a" | median)
        sb=$(awk '{ print $3 + $4 }' "$work/b" | median)
        printf '%-44s %7s %7s %7s %7.2f %7.2f %7s   client + server CPU %.2f s vs %.2f s: %.2fx\n' \
            "  server CPU (backend)" "" "" "" "$(col a 4)" "$(col b 4)" "" "$sa" "$sb" "$(ratio 5)"
    fi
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
# The server's processes, when it runs here: the postmaster named in its data
# directory (which a superuser may read), else the parent of a backend that
# is kept waiting while it is looked up.
data_dir=$($pg -Atc 'show data_directory' 2>/dev/null || true)
server_pid=$(head -n 1 "$data_dir/postmaster.pid" 2>/dev/null || true)
if [ -z "$server_pid" ]; then
    $pg -At -c 'select pg_backend_pid()' -c 'select pg_sleep(2)' >"$work/backend" 2>/dev/null &
    waiter=$!
    for ((i = 0; i < 100; i++)); do [ -s "$work/backend" ] && break; sleep 0.02; done
    server_pid=$(awk '/^PPid:/ { print $2 }' "/proc/$(head -n 1 "$work/backend")/status" 2>/dev/null || true)
    wait "$waiter" || true
fi
if [ -n "$server_pid" ] && [ -r "/proc/$server_pid/stat" ]; then
    postmaster=$server_pid
    server_children=$(ps -o pid= --ppid "$postmaster" | wc -l)
else
    echo "the PostgreSQL server runs elsewhere: its CPU is not shown" >&2
fi
pg_conn="Provider=PostgreSQL;Host=$TESSALY_TEST_PG_HOST;Port=$TESSALY_TEST_PG_PORT;Database=$TESSALY_TEST_PG_DATABASE;User ID=$TESSALY_TEST_PG_USER"
ours_pg=$(printf '%q ' "$cli" query --connection "$pg_conn" --sql "select * from bench_t")

echo
echo "rows: $rows; medians of $runs alternating runs, ratios the median of the per-pair ratios"
echo
printf '%-44s %7s %7s %7s %7s %7s %7s %9s %9s %7s\n' "" "ours s" "ref s" "wall" \
    "ours s" "ref s" "CPU" "ours KiB" "ref KiB" "memory"
pair "SQLite csv vs sqlite3 -csv" "$ours_sqlite --format csv" \
    "sqlite3 -csv -header '$db' 'select * from t'"
if [ -x "$floor" ]; then
    pair "SQLite count vs stepping loop" "$ours_sqlite --format count" \
        "'$floor' '$db' 'select * from t'"
fi
# psql fetches through a cursor FETCH_COUNT rows at a time, as ours does.
psql_cursor="$pg -v FETCH_COUNT=$fetch_count"
pair "PostgreSQL csv vs psql --csv cursor" "$ours_pg --format csv" \
    "$psql_cursor --csv -c 'select * from bench_t'" server
pair "PostgreSQL csv vs psql \\copy csv" "$ours_pg --format csv" \
    "$pg -c '\\copy (select * from bench_t) to stdout csv header'" server
echo
echo "not the same work on both sides, for comparison with earlier figures:"
pair "unfair: SQLite count vs sqlite3 (list)" "$ours_sqlite --format count" \
    "sqlite3 '$db' 'select * from t'"
pair "unfair: PostgreSQL count vs psql -At" "$ours_pg --format count" \
    "$pg -Atc 'select * from bench_t'" server
pair "unfair: PostgreSQL count vs psql -At cursor" "$ours_pg --format count" \
    "$psql_cursor -Atc 'select * from bench_t'" server
echo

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
