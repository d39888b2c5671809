# A private X server for the window checks and docs/take_window_screenshot.sh.
# Source this file, then:
#   xvfb_start WORK  starts Xvfb on a free display (-displayfd picks it and
#                    writes its number once the server is ready; the server's
#                    log is WORK/xvfb.log), exports DISPLAY and unsets
#                    QT_QPA_PLATFORM and WAYLAND_DISPLAY so Qt uses it.
#                    Returns 1 when the server did not start within 10 s.
#   xvfb_stop        ends the server it started (by its pid) and waits for it;
#                    call it from the caller's EXIT trap.
xvfb_pid=""

xvfb_start() {
  local work=$1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || return 1
  export DISPLAY=":$(head -n1 "$work/display")"
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
}

xvfb_stop() {
  [ -n "$xvfb_pid" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}
