#!/usr/bin/env bash
# Installs what building and running need, builds (Release) and starts the
# window. Without a display, or when DISPLAY names an X server that does not
# answer, it says so and runs the face detector headless on the sample picture.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh --for run >&2

BUILD=${OVALFACE_BUILD_DIR:-build}
# A first configure builds the programs only; an existing tree keeps its options
# (tests, benchmarks), and the build step reconfigures it when needed.
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  echo "Configuring a Release build in $BUILD/ ..."
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DOVALFACE_BUILD_TESTS=OFF -DOVALFACE_BUILD_BENCH=OFF >/dev/null
fi
echo "Building ovalface and ovalface-cli (a few minutes the first time) ..."
cmake --build "$BUILD" -j "$(nproc)" --target ovalface ovalface-cli

# The X server named by DISPLAY answers (xdpyinfo connects, authorisation included).
x_server_answers() {
  command -v xdpyinfo >/dev/null || return 0   # cannot ask: let the window try
  timeout 5 xdpyinfo >/dev/null 2>&1
}

# QT_QPA_PLATFORM (vnc, offscreen, wayland...) and a Wayland session are Qt's
# business; an X display is asked first, because Qt aborts when it cannot connect.
if [ -n "${QT_QPA_PLATFORM:-}" ]; then
  exec "$BUILD/app/ovalface" "$@"
elif [ -n "${DISPLAY:-}" ]; then
  if x_server_answers; then
    exec "$BUILD/app/ovalface" "$@"
  fi
  echo "DISPLAY is set to $DISPLAY, but no X server answers there, so the window cannot open."
elif [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$BUILD/app/ovalface" "$@"
else
  echo "There is no display here, so the window cannot open."
fi

# One folder in the build tree, written over by each run: nothing piles up in /tmp.
out=${OVALFACE_OUT_DIR:-$BUILD/demo}
mkdir -p "$out"
echo "To see it, run: QT_QPA_PLATFORM=vnc ./run.sh and connect a VNC viewer to port 5900,"
echo "or take a picture of it on a virtual X server: docs/take_window_screenshot.sh (writes docs/window.png)."
echo "Meanwhile, the face detector on the sample picture, radii 66 to 90:"
"$BUILD/cli/ovalface-cli" detect samples/astronaut_face_320x240.bmp --min 66 --max 90 \
  --src-out "$out/source.png" --map-out "$out/edges.png"
echo "The picture with the ellipse: $out/source.png"
echo "The edge map with the ellipse: $out/edges.png"
