#!/usr/bin/env bash
# tessaly-cli runs on the core alone: no GUI library may be loaded with it.
# Usage: cli-libraries-test.sh TESSALY_CLI
set -u
libraries=$(ldd "$1") || { echo "ldd failed on $1"; exit 1; }
gui=$(grep -E 'libQt6(Gui|Widgets|PrintSupport|OpenGL|DBus|XcbQpa)|qscintilla|libX11|libxcb|libGL|libEGL|libfontconfig|libfreetype' <<<"$libraries")
if [ -n "$gui" ]; then
    echo "tessaly-cli loads GUI libraries:"
    echo "$gui"
    exit 1
fi
echo "tessaly-cli loads $(wc -l <<<"$libraries") shared libraries, none of them for windows"
