#!/usr/bin/env bash
# package_test.sh BUILD VERSION RELEASE
# Builds the Debian package of BUILD into a temporary folder, checks the files Debian's policy asks
# for (compressed manual pages and changelog, a machine-readable copyright), then runs lintian on it:
# any error fails. Exits 77 (skipped) after the other checks when lintian is not installed.
set -uo pipefail

build=$1 version=$2 release=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tmp=$(mktemp -d)
manifest=$build/install_manifest.txt
# CPack's install rewrites the build's manifest, which belongs to the last real install.
[ ! -e "$manifest" ] || cp -p "$manifest" "$tmp/manifest.kept"
cleanup() {
    if [ -e "$tmp/manifest.kept" ]; then mv -f "$tmp/manifest.kept" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$tmp"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$tmp/out") >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(find "$tmp/out" -maxdepth 1 -name "morvella_${version}-${release}_*.deb")
[ -n "$deb" ] || { ls "$tmp/out"; echo "FAIL: no package morvella_${version}-${release}_*.deb"; exit 1; }
dpkg-deb -x "$deb" "$tmp/root"

doc=$tmp/root/usr/share/doc/morvella
for file in usr/share/man/man1/morvella.1.gz usr/share/man/man1/morvella-batch.1.gz \
    usr/share/doc/morvella/changelog.Debian.gz; do
    path=$tmp/root/$file
    if ! gzip -t "$path" 2>/dev/null; then
        fail "$file is missing or not gzip data"
    # gzip -n: the header's flags (byte 3) name no file and its time (bytes 4 to 7) is 0.
    elif [ "$(od -An -tx1 -j3 -N5 "$path" | tr -d ' \n')" != 0000000000 ]; then
        fail "$file keeps a name or time stamp in its gzip header"
    fi
done
[ -z "$(find "$tmp/root/usr/share/man" -name '*.1')" ] || fail "uncompressed manual pages in the package"
zcat "$doc/changelog.Debian.gz" 2>/dev/null | head -n 1 | grep -q "^morvella ($version-$release) " ||
    fail "changelog.Debian.gz does not start with version $version-$release"
head -n 1 "$doc/copyright" 2>/dev/null | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is missing or not in the machine-readable format"

if ! command -v lintian >/dev/null; then
    [ $failures -eq 0 ] || exit 1
    echo "Skipped lintian: it is not installed (scripts/install-deps.sh installs it)"
    exit 77
fi
# Errors fail; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$tmp/lintian.log" 2>&1 || fail "lintian found errors"
cat "$tmp/lintian.log"

[ $failures -eq 0 ] || exit 1
echo "Package built and checked: $(basename "$deb")"
