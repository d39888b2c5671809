#!/usr/bin/env bash
# Starts the real window program on a private X server, checks that its window
# appears with the caption and a 1048 x 604 client area at 191, 114, leaves it by
# clicking Exit and expects exit code 0.
# Exits 77 (reported as skipped) when Xvfb or xdotool is not installed.
set -u
program=$1
source "$(dirname "$0")/../support/xvfb.sh"
caption='樣形識別期末作業'

for tool in Xvfb xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

xvfb_start "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

"$program" >"$work/app.log" 2>&1 &
app=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name "^${caption}\$" | head -n1)
[ -n "$window" ] || fail "no window titled $caption appeared"

info=$(xwininfo -id "$window")
value() { sed -n "s/^ *$1: *//p" <<<"$info"; }
[ "$(value Width)" = 1048 ] || fail "width $(value Width), expected 1048"
[ "$(value Height)" = 604 ] || fail "height $(value Height), expected 604"
[ "$(value 'Absolute upper-left X')" = 191 ] || fail "left $(value 'Absolute upper-left X'), expected 191"
[ "$(value 'Absolute upper-left Y')" = 114 ] || fail "top $(value 'Absolute upper-left Y'), expected 114"

# The middle of the Exit button (912, 572, 121 x 25).
xdotool mousemove --window "$window" 972 584 click 1
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "the program did not end after Exit"
wait "$app"
status=$?
app=""
[ "$status" = 0 ] || fail "exit code $status: $(cat "$work/app.log")"
echo "window $caption 1048x604 at 191,114; Exit ended the program with code 0"
