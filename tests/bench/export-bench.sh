#!/usr/bin/env bash
# Exports a table of ROWS rows (default 1,000,000: the table of
# run-data-bench.sh) from SQLite with tessaly-cli in every format. For each
# format it prints the whole-process time, the time spent writing (the time
# beyond `--format count`, which fetches the same rows), the file size, the
# writing speed in MB/s and the peak memory beyond what holding the result
# takes. Best of RUNS (default 3).
#
# Then pairs, each the median of the per-pair ratios of RUNS paired runs (the
# two commands in turn, so that a drift of the machine hits both), each the
# same work on both sides:
#
#   CSV to a file      vs  sqlite3 -csv -header to a file (written as durably)
#   CSV to /dev/null   vs  sqlite3 -csv -header to /dev/null
#   XML packet vs CSV, and RTF vs CSV, each with the bound that this machine
#   sets on it, measured beside it:
#     The XML packet names each column's type up front, and SQLite may change
#     a column's type at any later row, so the packet is written only once
#     every row is held, while a single statement's CSV is written as the
#     rows arrive: its bound is CSV of rows held first (a script of two
#     statements) against CSV.
#     RTF writes about five times the bytes of CSV: its bound is copying the
#     RTF file with `dd conv=fsync` (the bytes alone, written as durably as
#     --output writes them) against the whole CSV export.
#   Both once more with the output discarded (--output /dev/null), which
#   leaves the disk out and shows the writers' own work.
#
# The script states what it measured: a ratio and its bound, never a goal
# that the figures of the machine at hand may not meet.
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
sqlite3 -csv -header "$db" 'select * from t' >"$work/sqlite.csv"
echo "CSV: tessaly-cli $(grep -c '' "$work/out.csv") lines, $(stat -c %s "$work/out.csv") bytes;" \
    "sqlite3 -csv $(grep -c '' "$work/sqlite.csv") lines, $(stat -c %s "$work/sqlite.csv") bytes"
echo
echo "pairs: the median of $runs per-pair ratios (first / second)"
# --output writes its file durably; sqlite3's shell redirection is made as
# durable with a sync of the file, so both sides write the same bytes alike.
csv_cmd="$q --format csv --output '$work/pair.csv'"
sqlite_file="sqlite3 -csv -header '$db' 'select * from t' > '$work/sqlite-pair.csv' && sync '$work/sqlite-pair.csv'"
printf '%-44s %6sx\n' "CSV vs sqlite3 -csv, both to a file:" \
    "$(paired_ratio "$csv_cmd" "$sqlite_file")"
null_csv="$q --format csv --output /dev/null"
printf '%-44s %6sx\n' "CSV vs sqlite3 -csv, both to /dev/null:" \
    "$(paired_ratio "$null_csv" "sqlite3 -csv -header '$db' 'select * from t' > /dev/null")"
held=("$cli" query --connection "$conn" --sql "select 1; select * from t")
held_csv="$(printf '%q ' "${held[@]}") --format csv --output '$work/held.csv'"
xml=$(paired_ratio "$q --format xml --output '$work/pair.xml'" "$csv_cmd")
xml_bound=$(paired_ratio "$held_csv" "$csv_cmd")
printf '%-44s %6sx   bound %sx: CSV of rows held first vs CSV\n' "XML packet vs CSV:" "$xml" "$xml_bound"
rtf=$(paired_ratio "$q --format rtf --output '$work/pair.rtf'" "$csv_cmd")
rtf_bound=$(paired_ratio "dd if='$work/out.rtf' of='$work/copy.rtf' bs=1M conv=fsync status=none" "$csv_cmd")
printf '%-44s %6sx   bound %sx: RTF'"'"'s bytes alone (dd conv=fsync) vs CSV\n' "RTF vs CSV:" "$rtf" "$rtf_bound"
printf '%-44s %6sx\n' "XML packet vs CSV, both to /dev/null:" \
    "$(paired_ratio "$q --format xml --output /dev/null" "$null_csv")"
printf '%-44s %6sx\n' "RTF vs CSV, both to /dev/null:" \
    "$(paired_ratio "$q --format rtf --output /dev/null" "$null_csv")"
