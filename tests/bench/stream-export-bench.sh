#!/usr/bin/env bash
# Every row of a ROWS-row result (default 10,000,000) to CSV, two ways: the
# console's "Export all rows…" path (stream_export_bench, the same
# TStatementExport without the window) and tessaly-cli query --format csv.
# Prints hyperfine's comparison of the two, the ratios of their mean wall
# times and of their processor times (user + system), and the console path's resident memory at idle and at its peak during the
# export (sampled every 10 ms), with tessaly-cli's peak beside it. The two
# files are compared byte for byte.
#
# The rows come from a SQLite table made once in /tmp (three columns:
# integer, text, real); CONNECTION and SQL in the environment put another
# source in its place, such as the PostgreSQL test server.
#
#   tests/bench/stream-export-bench.sh [BUILD_DIR] [ROWS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rows=${2:-10000000}
runs=${RUNS:-3}
cli=$build/tools/tessaly-cli
bench=$build/tests/bench/stream_export_bench
for exe in "$cli" "$bench"; do
    [ -x "$exe" ] || { echo "no $exe (build tessaly-cli and stream_export_bench first)" >&2; exit 2; }
done
work=$(mktemp -d /tmp/tessaly-stream-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

if [ -z "${CONNECTION:-}" ]; then
    db=/tmp/tessaly-stream-bench-$rows.db
    if [ ! -s "$db" ]; then
        "$cli" query --connection "Provider=SQLite;Data Source=$db.part;Create=true" --sql \
            "create table t(id integer, name text, amount real);
             insert into t with recursive s(i) as (select 1 union all select i + 1 from s
               where i < $rows) select i, 'name ' || i, i * 0.25 from s;
             select count(*) from t" >/dev/null
        mv "$db.part" "$db"
    fi
    CONNECTION="Provider=SQLite;Data Source=$db"
fi
SQL=${SQL:-select * from t}
# hyperfine's shell reads them from the environment: quotes in SQL stay intact.
export bench cli CONNECTION SQL work

echo "== $rows rows to CSV: console path vs tessaly-cli ($runs runs each)"
hyperfine --runs "$runs" --warmup 1 --export-json "$work/times.json" \
    -n console '"$bench" "$CONNECTION" "$SQL" csv "$work/console.csv"' \
    -n tessaly-cli '"$cli" query --connection "$CONNECTION" --sql "$SQL" --format csv --output "$work/cli.csv"'
python3 - "$work/times.json" <<'PY'
import json, sys
res = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
c, t = res["console"], res["tessaly-cli"]
print("time: console %.2f s, tessaly-cli %.2f s, ratio %.3f" %
      (c["mean"], t["mean"], c["mean"] / t["mean"]))
# On a machine shared with other work the wall time swings with the load;
# the processor time each side spent is the steadier comparison.
cc, tc = c["user"] + c["system"], t["user"] + t["system"]
print("cpu:  console %.2f s, tessaly-cli %.2f s, ratio %.3f" % (cc, tc, cc / tc))
PY

echo "== memory"
"$bench" "$CONNECTION" "$SQL" csv "$work/console.csv"
/usr/bin/time -f "tessaly-cli peak RSS %M KiB" \
    "$cli" query --connection "$CONNECTION" --sql "$SQL" --format csv --output "$work/cli.csv"
if cmp -s "$work/console.csv" "$work/cli.csv"; then
    echo "files: identical ($(stat -c %s "$work/cli.csv") bytes)"
else
    echo "files: DIFFERENT" >&2
    exit 1
fi
