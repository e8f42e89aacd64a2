#!/usr/bin/env bash
# The include check over small made-up trees: what it lets through, what it
# refuses, and that it refuses a document it cannot read instead of passing.
# Usage: check-includes-test.sh SCRIPT
set -u
script=$1
failures=0

# tree DIR: a fresh tree with three folders, "low" below "mid" below "top",
# where "top" may use one header of "side" only.
tree() {
    local dir=$1
    rm -rf "$dir"
    mkdir -p "$dir/docs" "$dir/src/low" "$dir/src/mid" "$dir/src/top" "$dir/src/side" "$dir/tools/cli"
    cat >"$dir/docs/architecture.md" <<'DOC'
# Made up

| folder | library | may include |
| --- | --- | --- |
| `low` | core | nothing |
| `mid` | core | `low` |
| `top` | gui | `mid` `low` `side/Open.h` |
| `side` | gui | `low` |
| `tools/cli` | program | `mid` |

Text after the table.
DOC
    printf '#pragma once\n#include <vector>\n#include "generated_by_moc.h"\n' >"$dir/src/low/Low.h"
    printf '#include "low/Low.h"\n#include "Local.h"\n' >"$dir/src/mid/Mid.cpp"
    printf '#pragma once\n' >"$dir/src/mid/Local.h"
    printf '#pragma once\n' >"$dir/src/side/Open.h"
    printf '#pragma once\n' >"$dir/src/side/Closed.h"
    printf '#include "mid/Local.h"\n#include "side/Open.h"\n' >"$dir/src/top/Top.cpp"
    printf '#include "mid/Local.h"\n' >"$dir/tools/cli/main.cpp"
}

# expect NAME STATUS PATTERN: runs the check on $work, wants STATUS and, when
# PATTERN is not empty, a line of output matching it.
expect() {
    local name=$1 want=$2 pattern=$3 out status
    out=$(python3 "$script" "$work" 2>&1)
    status=$?
    if [ "$status" -ne "$want" ]; then
        echo "FAIL $name: exit status $status, expected $want"; echo "$out"
        failures=$((failures + 1))
    elif [ -n "$pattern" ] && ! grep -qE -- "$pattern" <<<"$out"; then
        echo "FAIL $name: no line matching /$pattern/ in:"; echo "$out"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree "$work"
expect "a tree that follows the table passes" 0 ""

tree "$work"
printf '#include "top/Top.h"\n' >>"$work/src/low/Low.h"
touch "$work/src/top/Top.h"
expect "an upward include fails with file and line" 1 '^src/low/Low\.h:4: `low` may not include "top/Top\.h"'

tree "$work"
printf '#include "side/Closed.h"\n' >>"$work/src/top/Top.cpp"
expect "a header listed alone does not open its folder" 1 '^src/top/Top\.cpp:3: .*side/Closed\.h'

tree "$work"
printf '#include <mid/Local.h>\n' >>"$work/src/low/Low.h"
expect "angle brackets do not hide a project header" 1 '^src/low/Low\.h:4:'

tree "$work"
printf '#include "top/Top.cpp"\n' >>"$work/tools/cli/main.cpp"
expect "tools are checked too" 1 '^tools/cli/main\.cpp:2:'

tree "$work"
mkdir -p "$work/src/stray"
printf '#pragma once\n' >"$work/src/stray/Stray.h"
expect "a folder without a row fails" 1 'folder `stray` has no row'

tree "$work"
rm -r "$work/src/side"
expect "a row for a folder that is gone fails" 1 'folder `side` is not in the tree'

tree "$work"
printf '# No table here\n' >"$work/docs/architecture.md"
expect "a document without the table is an error, not a pass" 2 'no table'

tree "$work"
rm "$work/docs/architecture.md"
expect "a missing document is an error, not a pass" 2 'architecture\.md'

[ "$failures" -eq 0 ]
