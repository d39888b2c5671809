#!/usr/bin/env bash
# Drives the real window program on a private X server as a person would, with
# the mouse and the keyboard only, and checks what the screen shows:
#  1. opens the sample picture by typing its path into the open dialog, the
#     dialog opened with Ctrl+O;
#  2. opens a file that is not a bitmap: the error box appears with its text,
#     OK closes it, and the program still works on the picture it had;
#  3. runs the five commands and compares both views, pixel for pixel, with the
#     pictures ovalface-cli writes for the same operations; presses the face
#     detector a second time: labels and views as after the first run, and the
#     next command reads the picture as it was opened (the ellipse is only shown);
#  3b. from the keyboard, the views' menu runs Find faces on a photo and shows
#     its score picture (above its legend), both compared with ovalface-cli's pictures;
#  4. pans a large picture in its view with a drag, clicks every button while
#     a long detection runs, checks the run's result,
#     stops a run with Escape (the window stays and works on), then ends the
#     program with Exit during a run, and a second instance with its close box
#     during a run: both end with exit code 0.
# Exits 77 (reported as skipped) when Xvfb or xdotool is not installed.
#
# Usage: window_e2e.sh OVALFACE OVALFACE-CLI CLOSE-REQUEST ERROR-BOX-REFERENCE SAMPLES-DIR
set -u
program=$1 cli=$2 close_request=$3 box_reference=$4 samples=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/xvfb.sh"
caption='樣形識別期末作業'

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
for tool in xwd python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

work=$(mktemp -d)
failed_dir="$PWD/window_e2e_failed"  # screenshots and logs of a failed run
rm -rf "$failed_dir"
app="" reference="" big_cli=""
cleanup() {
  for pid in $big_cli $reference $app; do kill "$pid" 2>/dev/null; done
  xvfb_stop
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
fail() {
  echo "FAIL: $*"
  mkdir -p "$failed_dir"
  cp "$work"/*.log "$work"/*.png "$failed_dir"/ 2>/dev/null
  echo "logs and screenshots: $failed_dir"
  exit 1
}
check() { python3 "$here/view_check.py" "$@"; }
cli() { "$cli" "$@" >>"$work/cli.log" 2>&1 || fail "ovalface-cli $*: $(tail -n3 "$work/cli.log")"; }

# ---- expected pictures, from the command line program ------------------------
sample="$samples/astronaut_512x512.bmp"
big="$work/noise_4000x12000.bmp"
bad="$work/not_a_bitmap.bmp"
cli convert "$sample" -o "$work/opened.bmp"
for op in hsv crcb bw edges; do cli "$op" "$sample" -o "$work/$op.bmp"; done
cli detect "$sample" --src-out "$work/detect_src.bmp" --map-out "$work/detect_map.bmp"
# A picture whose edge map is black nearly everywhere, searched with 25 large
# radii (the most a run takes; each ellipse has some 1900 points): about 4 s
# of search on one core here (the program runs on one, see start_program).
# It is larger than the window both ways: the scroll bars show (the lower one
# covers the buttons' lower part, not their middle).
check noise 4000 12000 7 "$big" || fail "cannot write $big"
long_radii=(300 324)
printf 'XX%062d' 0 >"$bad"  # a .bmp without the bitmap signature
# The long detection's result, computed while the first checks run.
( "$cli" detect "$big" --min "${long_radii[0]}" --max "${long_radii[1]}" --src-out "$work/big_src.bmp" --map-out "$work/big_map.bmp" &&
  "$cli" bw "$big" -o "$work/big_bw.bmp" ) >"$work/big_cli.log" 2>&1 &
big_cli=$!

# ---- the X server ----------------------------------------------------------------
xvfb_start "$work" || fail "Xvfb did not start"
# The dialog's settings and Qt's runtime files stay in the work folder.
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$work/runtime"

# ---- places, relative to the window's client area --------------------------------
declare -A button=(  # the middle of each button
  [open]="84 583" [hsv]="216 583" [crcb]="328 583" [bw]="412 583" [edges]="468 583"
  [detect]="556 583" [exit]="972 584")
edit1="616 544"       # GroupBox2 (520, 8) + Edit1 (80, 528), 33 x 17
edit2="736 544"       # GroupBox2 (520, 8) + Edit2 (200, 528), 33 x 17
left_view="9 24"      # GroupBox1 (1, 8) + Image1 (8, 16)
right_view="528 24"   # GroupBox2 (520, 8) + Image2 (8, 16)
hsv_button="160 571 113 25"
bare_spot="148 578"    # the window's background between the first two buttons
ox=0 oy=0 window=""

visible_windows() { xdotool search --maxdepth 1 --onlyvisible --name '' 2>/dev/null | sort; }
at() { echo $((ox + $1)),$((oy + $2)); }                  # screen position "x,y"
click() { xdotool mousemove $((ox + $1)) $((oy + $2)) click 1; }
mouse_away() { xdotool mousemove 0 0; }
# view "X Y" PICTURE: a view's region for view_check.py; a view shows 505 x 505 at most.
view() { local p; read -ra p <<<"$1"; echo "$(at "${p[0]}" "${p[1]}"),$2,505x505"; }
expect_views() {  # expect_views WHAT REGION...: wait until every view shows its picture
  local what=$1; shift
  check match --timeout 30 --keep "$work/$what.png" "$@" >"$work/match.log" ||
    fail "$what: $(cat "$work/match.log")"
}
alive() { kill -0 "$app" 2>/dev/null || fail "the program ended: $(tail -n5 "$work/app.log")"; }

# The program runs on one core, the first this test may use: the search takes
# as many threads as the process may use cores, so on one its long run lasts
# as long as its work, on 2 cores or on 15 alike (on every core of a large
# machine it would end before the clicks below).
one_core() {
  python3 -c 'import os, sys
os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
os.execv(sys.argv[1], sys.argv[1:])' "$@"
}

start_program() {
  one_core "$program" >>"$work/app.log" 2>&1 &
  app=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "^${caption}\$" | head -n1)
  [ -n "$window" ] || fail "no window titled $caption appeared"
  # With no window manager the client area is the window itself.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$X,$Y,$WIDTH,$HEIGHT" = "191,114,1048,604" ] ||
    fail "window at $X,$Y size ${WIDTH}x$HEIGHT, expected 191,114 1048x604"
  ox=$X oy=$Y
}

# Waits until the keyboard focus is on a visible window other than the main one.
focused_new_window() {
  local focus
  for _ in $(seq 100); do
    focus=$(xdotool getwindowfocus 2>/dev/null)
    if [ -n "$focus" ] && [ "$focus" != "$window" ] && visible_windows | grep -qx "$focus"; then
      echo "$focus"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

wait_hidden() {  # wait_hidden WINDOW WHAT
  for _ in $(seq 100); do visible_windows | grep -qx "$1" || return 0; sleep 0.1; done
  fail "$2 is still shown"
}

# Keys for the window: a click on a bare spot first gives it the keyboard.
press() {
  click $bare_spot
  xdotool key "$1"
}

# Opens PATH through the open dialog: click (or the keys KEYS), type the path, Return.
open_picture() {
  if [ $# -gt 1 ]; then press "$2"; else click ${button[open]}; fi
  local dialog
  dialog=$(focused_new_window) || fail "the open dialog did not appear"
  xdotool type --delay 10 "$1"
  xdotool key Return
  wait_hidden "$dialog" "the open dialog"
}

# Sets the radius boxes by clicking into each, selecting its text and typing.
type_radii() {
  click $edit1
  xdotool key ctrl+a type "$1"
  click $edit2
  xdotool key ctrl+a type "$2"
}

# ---- 1. open the sample picture ----------------------------------------------------
start_program
before=$(visible_windows)
open_picture "$sample" ctrl+o
expect_views "open" "$(view "$left_view" "$work/opened.bmp")"
alive
echo "the sample opened through the dialog (Ctrl+O) by typing its path"

# ---- 2. a file that is not a bitmap, opened next -------------------------------------------
# (The open dialog still holds the sample's path: the typed one must replace it.)
# capture WINDOW OUT: a picture of the window once it is painted (two captures agree).
capture() {
  for _ in $(seq 50); do
    sleep 0.2
    xwd -id "$1" -silent >"$2.new" || return 1
    cmp -s "$2.new" "$2" 2>/dev/null && return 0
    mv "$2.new" "$2"
  done
  return 1
}
open_picture "$bad"
box=""
for _ in $(seq 100); do
  for w in $(visible_windows); do
    [ "$w" != "$window" ] && [ "$(xdotool getwindowname "$w")" = "ovalface" ] && box=$w
  done
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "no error box titled ovalface appeared"
capture "$box" "$work/box.xwd" || fail "the error box does not settle"
for _ in $(seq 100); do [ "$(xdotool getwindowfocus)" = "$box" ] && break; sleep 0.1; done
[ "$(xdotool getwindowfocus)" = "$box" ] || fail "the error box does not have the keyboard focus"
xdotool key Return
wait_hidden "$box" "the error box"
alive
[ "$(visible_windows)" = "$before" ] || fail "windows left open after the error box"
# The box must look exactly like the same kind of box with the expected text.
"$box_reference" ovalface "Bitmap image is not valid." >"$work/reference.log" 2>&1 &
reference=$!
reference_box=$(timeout 20 xdotool search --sync --onlyvisible --pid "$reference" | head -n1)
[ -n "$reference_box" ] || fail "the reference box did not appear"
capture "$reference_box" "$work/reference.xwd" || fail "the reference box does not settle"
kill "$reference" 2>/dev/null
wait "$reference" 2>/dev/null
reference=""
if ! check same "$work/box.xwd" "$work/reference.xwd" >"$work/box.log"; then
  convert "$work/box.xwd" "$work/box.png" 2>/dev/null
  convert "$work/reference.xwd" "$work/reference.png" 2>/dev/null
  fail "the error box differs from a box saying \"Bitmap image is not valid.\": $(cat "$work/box.log")"
fi
# Nothing changed: the commands still read the sample.
click ${button[bw]}
expect_views "after_error" "$(view "$left_view" "$work/opened.bmp")" "$(view "$right_view" "$work/bw.bmp")"
echo "a malformed .bmp showed the error box \"Bitmap image is not valid.\"; OK, and the program works on"

# ---- 3. the five commands ------------------------------------------------------------
# The skin detectors, the black-and-white map and the edge map read the opened picture.
for op in hsv crcb bw edges; do
  click ${button[$op]}
  expect_views "$op" "$(view "$right_view" "$work/$op.bmp")" "$(view "$left_view" "$work/opened.bmp")"
done
click ${button[detect]}
expect_views "detect" "$(view "$left_view" "$work/detect_src.bmp")" \
  "$(view "$right_view" "$work/detect_map.bmp")"
alive
# The result labels (位置X, 位置Y, 半徑, 分數 and their numbers) as the first run left them.
mouse_away
check grab $((ox + 680)) $((oy + 565)) 220 34 "$work/labels_first_run.ppm"
# A second press: the run reads the picture as opened, not the ellipse shown.
click ${button[bw]}
expect_views "bw_between_runs" "$(view "$right_view" "$work/bw.bmp")"
click ${button[detect]}
mouse_away
expect_views "detect_again" "$(view "$left_view" "$work/detect_src.bmp")" \
  "$(view "$right_view" "$work/detect_map.bmp")" "$(at 680 565),$work/labels_first_run.ppm"
# The ellipse is only shown: the next command reads the picture as it was opened.
click ${button[bw]}
expect_views "after_detect" "$(view "$left_view" "$work/detect_src.bmp")" \
  "$(view "$right_view" "$work/bw.bmp")"
echo "the five commands: both views equal ovalface-cli's pictures; a second detection gave the first one's labels and views"

# ---- 3b. the views' menu from the keyboard: Find faces, Show score picture -----------------
# A photo the default face detector finds a face on (Find faces runs the same one).
photo="$work/grace_hopper.bmp"
check bmp "$samples/../bench/faces/grace_hopper.png" "$photo" || fail "cannot convert the face photo"
cli find "$photo" --src-out "$work/find_src.bmp" --score-map "$work/find_scores.bmp"
grep -q '"faces":\[{' "$work/cli.log" || fail "the finder found no face on the photo: $(tail -n1 "$work/cli.log")"
open_picture "$photo"
expect_views "open_photo" "$(view "$left_view" "$photo")"
# The pointer rests on neither view: Shift+F10 opens the left view's menu.
press shift+F10
xdotool key Down Return          # Find faces
expect_views "find_faces" "$(view "$left_view" "$work/find_src.bmp")"
press shift+F10
xdotool key Down Down Down Return  # Show score picture (after the "Find faces with" submenu)
# Its colour bar legend covers the view's bottom 56 rows; above it the picture is ovalface-cli's.
read -r rx ry <<<"$right_view"
expect_views "score_picture" "$(at "$rx" "$ry"),$work/find_scores.bmp,505x449" \
  "$(view "$left_view" "$work/find_src.bmp")"
alive
echo "the views' menu from the keyboard: Find faces drew the face ovalface-cli finds; its score picture showed"

# ---- 4. clicks during a long detection run, Exit during a run ----------------------------
wait "$big_cli" || fail "ovalface-cli on the large picture: $(cat "$work/big_cli.log")"
big_cli=""
open_picture "$big"
expect_views "open_big" "$(view "$left_view" "$big")"
# The picture is larger than its view: a drag pans it inside the view and
# nothing else moves (the later checks find every button in its place).
read -r vx vy <<<"$left_view"
xdotool mousemove $((ox + vx + 300)) $((oy + vy + 300)) mousedown 1 \
  mousemove $((ox + vx + 250)) $((oy + vy + 260)) mousemove $((ox + vx + 180)) $((oy + vy + 220)) mouseup 1
expect_views "panned" "$(at $vx $vy),$big,505x505+120+80"
echo "a drag panned the large picture in its view by 120, 80"
type_radii "${long_radii[@]}"
mouse_away
read -r bx by bw bh <<<"$hsv_button"
check grab $((ox + bx)) $((oy + by)) "$bw" "$bh" "$work/idle_button.ppm"
idle_button="$(at "$bx" "$by"),$work/idle_button.ppm"
# The commands are disabled while a run lasts: a button that looks different
# from its idle self means a run is on.
wait_running() {
  mouse_away
  check differ --timeout 20 "$idle_button" >/dev/null || fail "$1: no detection run started"
}

click ${button[detect]}
wait_running "first long run"
# Every command button three times over, in one quick burst.
burst=()
for _ in 1 2 3; do
  for b in open hsv crcb bw edges detect; do
    read -r bx by <<<"${button[$b]}"
    burst+=(mousemove $((ox + bx)) $((oy + by)) click 1)
  done
done
xdotool "${burst[@]}" mousemove 0 0
check differ --timeout 0 "$idle_button" >/dev/null ||
  fail "the run ended before the clicks did: it is too short on this machine to test them"
alive
[ "$(visible_windows)" = "$before" ] || fail "a click during the run opened a window"
expect_views "long_run" "$(view "$left_view" "$work/big_src.bmp")" \
  "$(view "$right_view" "$work/big_map.bmp")"
check match --timeout 20 --keep "$work/after_long_run_buttons.png" "$idle_button" >"$work/match.log" || fail "the commands stay disabled after the run: $(cat "$work/match.log")"
click ${button[bw]}
expect_views "after_long_run" "$(view "$right_view" "$work/big_bw.bmp")"
echo "clicks on every button during a run changed nothing; the run's result equals ovalface-cli's"

# Escape stops a run: the commands come back, nothing is drawn, the program stays.
click ${button[detect]}
wait_running "run stopped by Escape"
press Escape
mouse_away
check match --timeout 20 "$idle_button" >/dev/null || fail "Escape did not stop the run"
alive
expect_views "after_escape" "$(view "$left_view" "$big")"
echo "Escape stopped a run; the window stayed, its picture shown without an ellipse"

click ${button[detect]}
wait_running "second long run"
click ${button[exit]}
for _ in $(seq 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "the program did not end after Exit during a run"
wait "$app"
status=$?
app=""
[ "$status" = 0 ] || fail "Exit during a run: exit code $status: $(tail -n5 "$work/app.log")"
echo "Exit during a run ended the program with code 0"

# ---- 4b. a second instance, closed by its close box during a run ------------------------
start_program
open_picture "$big"
expect_views "open_big_again" "$(view "$left_view" "$big")"
type_radii "${long_radii[@]}"
click ${button[detect]}
wait_running "run before the close box"
"$close_request" "$window" || fail "cannot send the close request"
for _ in $(seq 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "the program did not end after its close box during a run"
wait "$app"
status=$?
app=""
[ "$status" = 0 ] || fail "close box during a run: exit code $status: $(tail -n5 "$work/app.log")"
echo "the close box during a run ended the program with code 0"
