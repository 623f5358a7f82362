#!/usr/bin/env bash
# morvella --help and --version answer in the terminal and end by themselves, without a display and
# with one (the offscreen platform, where a window would open and the program would not end).
# Usage: help_version.sh MORVELLA VERSION
set -uo pipefail

program=$1 version=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Rows: the platform (none: no display at all), the arguments, a line the output must hold.
while IFS='|' read -r platform args want; do
    env=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
    [ "$platform" = none ] || env+=(QT_QPA_PLATFORM="$platform")
    read -ra argv <<<"$args"
    out=$(timeout 20 "${env[@]}" "$program" "${argv[@]}" 2>&1)
    status=$?
    [ $status -eq 0 ] || fail "morvella $args ($platform): exit status $status, output: $out"
    grep -qxF -- "$want" <<<"$out" || fail "morvella $args ($platform): no line '$want' in: $out"
done <<ROWS
none|--version|morvella $version
none|-v|morvella $version
none|--help|Usage: $program [options] [FILE...]
none|-h|  -v, --version  Show the version and exit.
none|-platform offscreen --help|  FILE           A file to gather into the file list, as a drop would.
offscreen|--version|morvella $version
offscreen|notes.txt --help|Usage: $program [options] [FILE...]
ROWS

# Without those options the toolkit still takes its own: -platform gives the window a screen even
# where there is no display, and the window stays open until it is ended.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home timeout 3 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME \
    "$program" -platform offscreen >"$home/out" 2>&1
status=$?
[ $status -eq 124 ] || fail "morvella -platform offscreen ended with status $status: $(cat "$home/out")"

[ $failures -eq 0 ] || exit 1
echo "--help and --version answered without a window."
