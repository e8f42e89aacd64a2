#!/usr/bin/env bash
# A result larger than the memory allowed, TRIALS times (default 20) each in
# a console and in tessaly-cli, under an address-space limit of LIMIT MiB
# (default 1536): 20,000,000 rows of 200 bytes from SQLite. In a console with
# its budget turned off every trial must end with "Not enough memory to hold
# the result: N rows read"; with the default budget the fetch must pause with
# the bar; tessaly-cli (--max-memory at its default) must exit 1 with its
# memory message and no file. Never a crash, an abort or a kill. Prints each
# outcome and the count of each kind.
#
#   tests/bench/out-of-memory-trials.sh [BUILD_DIR] [TRIALS]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
trials=${2:-20}
limit=$(( ${LIMIT:-1536} * 1024 * 1024 ))
cli=$build/tools/tessaly-cli
bench=$build/tests/bench/console_bench
for exe in "$cli" "$bench"; do
    [ -x "$exe" ] || { echo "no $exe (build tessaly-cli and console_bench first)" >&2; exit 2; }
done
work=$(mktemp -d /tmp/tessaly-oom-trials.XXXXXX)
trap 'rm -rf "$work"' EXIT
sql="with recursive r(i) as (select 1 union all select i + 1 from r where i < 20000000) select i, printf('%.200c', 'x') from r"

declare -A outcomes
count() { outcomes[$1]=$(( ${outcomes[$1]:-0} + 1 )); }
for trial in $(seq "$trials"); do
    for budget in off default; do
        out=$(QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$work/config prlimit --as=$limit -- \
            "$bench" --out-of-memory ${budget/default/budget} 2>"$work/console.err")
        status=$?
        kind="exit $status"
        if [ $status -eq 0 ]; then
            [ $budget = off ] && kind="message, text kept, connection answers"
            [ $budget = default ] && kind="paused at the budget, text kept, connection answers"
        fi
        [ $status -gt 128 ] && kind="killed by signal $((status - 128))"
        count "console, budget $budget: $kind"
        echo "console trial $trial, budget $budget: $kind: $(echo "$out" | head -n 1)"
    done

    rm -f "$work/out.xml"
    prlimit --as=$limit -- "$cli" query --connection "Provider=SQLite;Data Source=$work/cli.db;Create=true" \
        --sql "$sql" --format xml --output "$work/out.xml" >/dev/null 2>"$work/cli.err"
    status=$?
    message=$(head -n 1 "$work/cli.err")
    kind="exit $status"
    if [ $status -eq 1 ] && [[ "$message" == *"memory"* ]] && [ ! -e "$work/out.xml" ]; then
        kind="exit 1 with the message, no file"
    fi
    [ $status -gt 128 ] && kind="killed by signal $((status - 128))"
    count "tessaly-cli: $kind"
    echo "tessaly-cli trial $trial: $kind: $message"
done
echo "$trials trials under $((limit >> 20)) MiB:"
for kind in "${!outcomes[@]}"; do echo "  ${outcomes[$kind]} × $kind"; done | sort
