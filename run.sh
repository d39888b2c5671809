#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts the window. Without a
# display it says so and runs the face detector headless on the sample picture.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh >&2

BUILD=${OVALFACE_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target ovalface ovalface-cli >/dev/null

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
  exec "$BUILD/app/ovalface" "$@"
fi

out=${OVALFACE_OUT_DIR:-$(mktemp -d /tmp/ovalface.XXXXXX)}
echo "There is no display here, so the window cannot open."
echo "To see it, run: xvfb-run -a ./run.sh   (or QT_QPA_PLATFORM=vnc ./run.sh and connect a VNC viewer to port 5900)."
echo "Meanwhile, the face detector on the sample picture:"
"$BUILD/cli/ovalface-cli" detect samples/astronaut_face_320x240.bmp \
  --src-out "$out/source.png" --map-out "$out/edges.png"
echo "The picture with the ellipse: $out/source.png"
echo "The edge map with the ellipse: $out/edges.png"
