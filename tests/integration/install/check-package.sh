#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and makes the Debian package, then
# checks what a desktop system gets: exactly the expected files, a .desktop
# entry and AppStream metainfo that their validators accept, the icon in every
# size, runnable binaries, and a package whose contents match the install tree
# and whose dependencies are declared.
#
#   check-package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
id=com.morvanesoft.Tessaly
sizes=(16 22 24 32 48 64 128 256)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# --- the install tree ---------------------------------------------------------
DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
root="$scratch/root"

{
    echo usr/bin/tessaly
    echo usr/bin/tessaly-cli
    echo "usr/share/applications/$id.desktop"
    echo "usr/share/metainfo/$id.metainfo.xml"
    echo "usr/share/icons/hicolor/scalable/apps/$id.svg"
    for s in "${sizes[@]}"; do echo "usr/share/icons/hicolor/${s}x${s}/apps/$id.png"; done
    echo usr/share/doc/tessaly/README.md
    for f in "$source"/docs/*.md; do echo "usr/share/doc/tessaly/$(basename "$f")"; done
    if [ -d "$source/looks" ]; then
        for f in "$source"/looks/*.reg; do
            [ -e "$f" ] && echo "usr/share/tessaly/looks/$(basename "$f")"
        done
    fi
} | sort >"$scratch/expected"
(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$scratch/installed"
diff -u "$scratch/expected" "$scratch/installed" || fail "the install tree differs from the expected files"

desktop-file-validate "$root/usr/share/applications/$id.desktop" ||
    fail "desktop-file-validate rejects the .desktop entry"
appstreamcli validate --no-net --no-color "$root/usr/share/metainfo/$id.metainfo.xml" >"$scratch/as.log" ||
    { cat "$scratch/as.log"; fail "appstreamcli rejects the metainfo"; }
grep -q "^Icon=$id\$" "$root/usr/share/applications/$id.desktop" || fail "the entry names another icon"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
    "$root/usr/share/metainfo/$id.metainfo.xml" || fail "the metainfo launches another entry"

# Each PNG is square and of the size its folder says.
for s in "${sizes[@]}"; do
    png="$root/usr/share/icons/hicolor/${s}x${s}/apps/$id.png"
    dims=$(python3 -c 'import struct,sys
d=open(sys.argv[1],"rb").read(24)
assert d[:8]==b"\x89PNG\r\n\x1a\n", "not a PNG"
print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")
    [ "$dims" = "${s}x${s}" ] || fail "$png is $dims"
done
grep -q "<svg" "$root/usr/share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is no SVG"

version=$("$root/usr/bin/tessaly-cli" --version) || fail "the installed tessaly-cli does not run"
echo "installed tessaly-cli: $version"

# --- the Debian package ---------------------------------------------------------
(cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(ls "$scratch"/pkg/tessaly_*.deb)
echo "package: $(basename "$deb")"

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./||' | sort >"$scratch/packaged"
diff -u "$scratch/expected" "$scratch/packaged" || fail "the package holds other files than the install tree"

dpkg-deb -f "$deb" Package | grep -qx tessaly || fail "package name"
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$arch" = "$(dpkg --print-architecture)" ] || fail "architecture $arch"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6printsupport6 libqt6gui6 libqt6core6 libqscintilla2-qt6 \
           libsqlite3-0 libpq5 libodbc2 libsodium23 libstdc++6 libc6; do
    grep -q "\b$lib" <<<"$depends" || fail "Depends lacks $lib"
done
# libpq is opened at run time, out of dpkg-shlibdeps' sight: the package must
# name it itself, in a version with every function the provider looks up.
grep -qE '(^|, )libpq5 \(>= 9\.2\)(,|$)' <<<"$depends" ||
    fail "Depends lacks the declared libpq5 (>= 9.2)"
echo "install tree and package: OK"
