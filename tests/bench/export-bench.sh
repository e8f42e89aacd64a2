#!/usr/bin/env bash
# Exports a table of ROWS rows (default 1,000,000: the table of
# run-data-bench.sh) from SQLite with tessaly-cli in every format, and compares
# CSV with `sqlite3 -csv FILE "select * from t" > out.csv`. For each format it
# prints the whole-process time, the time spent writing (the time beyond
# `--format count`, which fetches the same rows), the file size, the writing
# speed in MB/s and the peak memory beyond what holding the result takes.
# Best of RUNS (default 3). Last, it prints the ratios of the XML data packet
# and of RTF to CSV of the same rows, each the median of RUNS paired runs
# (the two commands in turn, so that a drift of the machine hits both).
#
# Two more pairs show what bounds those two ratios. The XML packet names
# each column's type up front, and SQLite may change a column's type at any
# later row, so the packet is written only once every row is held, while a
# single statement's CSV is written as the rows arrive: the XML packet is
# also compared with CSV of rows held first (a script of two statements).
# RTF writes about five times the bytes of CSV: copying the RTF file with
# `dd conv=fsync` (the bytes alone, written as durably as --output writes
# them) is compared with the whole CSV export. Last, both ratios once more
# with the output discarded (--output /dev/null), which leaves the disk out
# and shows the writers' own work.
#
#   tests/bench/export-bench.sh [BUILD_DIR] [ROWS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rows=${2:-1000000}
runs=${RUNS:-3}
cli=$build/tools/tessaly-cli
[ -x "$cli" ] || { echo "no tessaly-cli in $build/tools (build it first)" >&2; exit 2; }
work=$(mktemp -d /tmp/tessaly-export-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# best "seconds peakKiB" of $runs runs of a shell command line
measure() {
    local best_t="" best_m="" t m i
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f "%e %M" -o "$work/time" bash -c "$1" >/dev/null
        read -r t m <"$work/time"
        if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
        if [ -z "$best_m" ] || [ "$m" -lt "$best_m" ]; then best_m=$m; fi
    done
    echo "$best_t $best_m"
}

# median of $runs ratios time(A)/time(B), A and B run in turn
paired_ratio() {
    local i ta tb
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f "%e" -o "$work/ta" bash -c "$1" >/dev/null
        /usr/bin/time -f "%e" -o "$work/tb" bash -c "$2" >/dev/null
        ta=$(cat "$work/ta")
        tb=$(cat "$work/tb")
        awk "BEGIN{printf \"%.4f\n\", $ta / ($tb < 0.01 ? 0.01 : $tb)}"
    done | sort -n | awk '{r[NR] = $1} END{printf "%.2f", NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2}'
}

row() { printf '%-10s %10s %10s %12s %10s %14s\n' "$@"; }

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
conn="Provider=SQLite;Data Source=$db"
query=("$cli" query --connection "$conn" --sql "select * from t")
q=$(printf '%q ' "${query[@]}")

read -r tc mc < <(measure "$q --format count")
read -r ts ms < <(measure "sqlite3 -csv '$db' 'select * from t' > '$work/sqlite.csv'")
sqlite_size=$(stat -c %s "$work/sqlite.csv")

echo
echo "rows: $rows   fetching alone (--format count): ${tc}s, peak ${mc} KiB"
echo
row format "time (s)" "write (s)" "size (MB)" "MB/s" "RSS beyond (KiB)"
for f in text csv html rtf xls bif xml; do
    out=$work/out.$f
    read -r t m < <(measure "$q --format $f --output '$out'")
    size=$(stat -c %s "$out")
    write=$(awk "BEGIN{w = $t - $tc; if (w < 0.01) w = 0.01; printf \"%.2f\", w}")
    row "$f" "$t" "$write" "$(awk "BEGIN{printf \"%.1f\", $size / 1e6}")" \
        "$(awk "BEGIN{printf \"%.0f\", $size / 1e6 / $write}")" "$((m - mc))"
done
echo
row "sqlite3" "$ts" "" "$(awk "BEGIN{printf \"%.1f\", $sqlite_size / 1e6}")" \
    "$(awk "BEGIN{printf \"%.0f\", $sqlite_size / 1e6 / ($ts < 0.01 ? 0.01 : $ts)}")" ""
echo "CSV: tessaly-cli $(grep -c '' "$work/out.csv") lines, sqlite3 -csv $(grep -c '' "$work/sqlite.csv") lines"
echo
csv_cmd="$q --format csv --output '$work/pair.csv'"
echo "XML packet vs CSV (median of $runs paired runs): $(paired_ratio "$q --format xml --output '$work/pair.xml'" "$csv_cmd")x   goal <= 1.3"
echo "RTF vs CSV        (median of $runs paired runs): $(paired_ratio "$q --format rtf --output '$work/pair.rtf'" "$csv_cmd")x   goal <= 1.5"
held=("$cli" query --connection "$conn" --sql "select 1; select * from t")
held_csv="$(printf '%q ' "${held[@]}") --format csv --output '$work/held.csv'"
echo "XML packet vs CSV of rows held first:           $(paired_ratio "$q --format xml --output '$work/pair.xml'" "$held_csv")x"
echo "RTF's bytes alone (dd conv=fsync) vs CSV:       $(paired_ratio "dd if='$work/out.rtf' of='$work/copy.rtf' bs=1M conv=fsync status=none" "$csv_cmd")x"
null_csv="$q --format csv --output /dev/null"
echo "XML packet vs CSV, both to /dev/null:           $(paired_ratio "$q --format xml --output /dev/null" "$null_csv")x"
echo "RTF vs CSV, both to /dev/null:                  $(paired_ratio "$q --format rtf --output /dev/null" "$null_csv")x"
