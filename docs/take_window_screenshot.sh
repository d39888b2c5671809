#!/usr/bin/env bash
# Takes docs/window.png: the window on a private X server after opening the
# sample picture and running the face detector with radii 66 to 90, where it
# circles the head (the same search as run.sh's headless demo).
# Usage: docs/take_window_screenshot.sh [path/to/ovalface]   (needs Xvfb, xdotool, imagemagick)
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/support/xvfb.sh
program=${1:-build/app/ovalface}
picture=$PWD/samples/astronaut_face_320x240.bmp

work=$(mktemp -d)
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT

xvfb_start "$work" || { echo "Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }

"$program" 2>/dev/null &
app=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^樣形識別期末作業$' | head -n1)

click() {  # x y, relative to the window
  xdotool mousemove --window "$window" "$1" "$2" sleep 0.3 click 1
}

click 84 583                      # 開啟圖形檔
sleep 1.5
dialog=$(xdotool search --onlyvisible --pid "$app" | grep -vx "$window" | head -n1)
xdotool mousemove --window "$dialog" 200 150 sleep 0.3   # keys go to the window under the pointer
xdotool type --delay 10 "$picture"
xdotool key Return
sleep 1
click 632 552                     # 自最小半徑
xdotool key ctrl+a type 66
click 752 552                     # 偵測至最大半徑
xdotool key ctrl+a type 90
click 556 583                     # 人臉偵測(橢圓)
sleep 4
xdotool mousemove 0 0 sleep 0.5    # the pointer off the window: no tooltip in the picture
import -window "$window" docs/window.png
click 972 584                     # Exit
wait "$app" || true
app=""
echo "wrote docs/window.png"
