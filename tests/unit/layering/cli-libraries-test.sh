#!/usr/bin/env bash
# tessaly-cli runs on the core alone and starts without what only some of its
# work needs: each row below names libraries that must be neither linked (ldd)
# nor mapped while `tessaly-cli --version` runs (the dynamic loader's own
# record, which also sees libraries opened at run time).
# Usage: cli-libraries-test.sh TESSALY_CLI
set -u
cli=$1
linked=$(ldd "$cli") || { echo "ldd failed on $cli"; exit 1; }
trace=$(LD_DEBUG=files "$cli" --version 2>&1 >/dev/null) || { echo "$cli --version failed"; exit 1; }
mapped=$(sed -nE 's/.*file=([^ ]+) \[[0-9]+\];  (needed|dynamically loaded) by.*/\1/p' <<<"$trace" | sort -u)
[ -n "$mapped" ] || { echo "LD_DEBUG=files reported no library; cannot check"; exit 1; }

# what | pattern of library file names
rows=(
    "GUI libraries|libQt6(Gui|Widgets|PrintSupport|OpenGL|DBus|XcbQpa)|qscintilla|libX11|libxcb|libGL|libEGL|libfontconfig|libfreetype"
    "the PostgreSQL client, opened when a PostgreSQL alias connects|libpq\.so"
)
status=0
for row in "${rows[@]}"; do
    what=${row%%|*}
    pattern=${row#*|}
    if found=$(grep -E "$pattern" <<<"$linked"); then
        echo "tessaly-cli links $what:"
        echo "$found"
        status=1
    fi
    if found=$(grep -E "$pattern" <<<"$mapped"); then
        echo "tessaly-cli --version maps $what:"
        echo "$found"
        status=1
    fi
done
[ "$status" -eq 0 ] &&
    echo "tessaly-cli links $(wc -l <<<"$linked") and maps $(wc -l <<<"$mapped") shared libraries, none of the ones it must not"
exit "$status"
