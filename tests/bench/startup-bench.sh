#!/usr/bin/env bash
# Start-up of the command-line tool: `tessaly-cli --version` against a
# QtCore-only hello program (startup_hello), whole processes, median of RUNS
# (default 200) after a warm-up, and the ratio of the medians. Also prints
# how many shared libraries each one loads. Then a whole query the way a
# script makes one, `tessaly-cli query --sql "select 1"` on an SQLite file,
# against `sqlite3 FILE "select 1"`.
#
#   tests/bench/startup-bench.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
runs=${RUNS:-200}
cli=$build/tools/tessaly-cli
hello=$build/tests/bench/startup_hello
for exe in "$cli" "$hello"; do
    [ -x "$exe" ] || { echo "no $exe (build it first)" >&2; exit 2; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is needed (scripts/install-deps)" >&2; exit 2; }
work=$(mktemp -d /tmp/tessaly-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Settings stay out of the user's folder, as the tests keep them.
export XDG_CONFIG_HOME=$work/config
hyperfine -N --style none --warmup 20 --runs "$runs" --export-json "$work/startup.json" \
    "$cli --version" "$hello" >/dev/null

python3 - "$work/startup.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
cli, hello = (r["median"] * 1000 for r in results)
print(f"{'tessaly-cli --version, median (ms)':44} {cli:9.2f}")
print(f"{'QtCore hello program, median (ms)':44} {hello:9.2f}")
print(f"{'ratio (goal: at most 1.5)':44} {cli / hello:9.2f}")
PY
printf '%-44s %9s\n' "shared libraries, tessaly-cli" "$(ldd "$cli" | wc -l)"
printf '%-44s %9s\n' "shared libraries, hello program" "$(ldd "$hello" | wc -l)"

if command -v sqlite3 >/dev/null; then
    db=$work/one.db
    sqlite3 "$db" "create table t(a)"
    hyperfine -N --style none --warmup 20 --runs "$runs" --export-json "$work/query.json" \
        "$cli query --connection Provider=SQLite;Data\ Source=$db --sql select\ 1" \
        "sqlite3 $db select\ 1" >/dev/null
    python3 - "$work/query.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
cli, sqlite = (r["median"] * 1000 for r in results)
print(f"{'tessaly-cli query select 1, median (ms)':44} {cli:9.2f}")
print(f"{'sqlite3 select 1, median (ms)':44} {sqlite:9.2f}")
print(f"{'ratio (bound: at most 3)':44} {cli / sqlite:9.2f}")
PY
fi
