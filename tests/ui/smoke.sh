#!/usr/bin/env bash
# Starts the real program in an X server of its own (Xvfb), checks that its window appears with
# the title "Morvella", the size and the place of the stored layout, then closes it the way a
# window manager does and expects exit status 0.
# Usage: smoke.sh MORVELLA CLOSE-WINDOW
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inside "$@"
fi
program=$2
closer=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/morvella"
# A default word list beside the program, so no start-up message comes up.
printf 'cat=dog\r\n' >"$work/morvella.words"

"$work/morvella" &
pid=$!

fail() {
    echo "ui_smoke: $*" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
}

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Morvella$' | head -n 1) ||
    fail "no window titled Morvella appeared"
info=$(xwininfo -id "$window")
field() { sed -n "s/^ *$1: *//p" <<<"$info"; }
width=$(field Width)
height=$(field Height)
left=$(field 'Absolute upper-left X')
top=$(field 'Absolute upper-left Y')
echo "window $window: ${width}x${height} at $left,$top"

# The contents area is 672 x 458 below the menu bar, which the window system sees as part of it.
[ "$width" -eq 672 ] || fail "width $width, expected 672"
menu=$((height - 458))
[ "$menu" -ge 12 ] && [ "$menu" -le 48 ] || fail "height $height is not 458 plus a menu bar"
[ "$left" -eq 264 ] && [ "$top" -eq 166 ] || fail "placed at $left,$top, expected 264,166"

"$closer" "$window" || fail "could not send the close request"
# A deadline, not a wait for success: a program that does not end is a failure.
sleep 30 &
deadline=$!
status=0
wait -n "$pid" "$deadline" || status=$?
kill -0 "$pid" 2>/dev/null && fail "the program did not end after the close request"
kill "$deadline" 2>/dev/null || true
[ "$status" -eq 0 ] || fail "exit status $status, expected 0"
[ "$(cat "$work/morvella.words")" = "$(printf 'cat=dog\r\n')" ] || fail "the default word list changed"
echo "ui_smoke: passed"
