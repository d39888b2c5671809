#!/usr/bin/env bash
# Installs the Debian packages ovalface needs; only what is missing. This is the
# one list: run.sh and test.sh both call it.
#   --for run   what building and running the programs need (run.sh)
#   --for test  that, plus the tools of the tests, benchmarks, fuzzing and the
#               Debian package (test.sh); the default
set -euo pipefail

# Building and running.
RUN_PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-svg-dev libgl-dev libfontconfig-dev
  libemf2svg-dev libwmf-dev libpng-dev libseccomp-dev
  libcli11-dev nlohmann-json3-dev
  fonts-wqy-zenhei
  x11-utils                                   # xdpyinfo: run.sh asks whether DISPLAY answers
  libjpeg62-turbo-dev libwebp-dev libtiff-dev   # photos (PNG: libpng above; EXIF orientation: our own reader)
  libdeflate-dev                                # the common PNG's picture data, inflated at once
  libdlib-dev libopencv-objdetect-dev opencv-data   # trained face detectors (find --detector)
  qt6-charts-dev libqt6opengl6-dev                  # eval's ROC curves (Qt Charts needs Qt OpenGL to configure)
)
# Tests, benchmarks, fuzzing, and building and checking the Debian package.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-apps imagemagick libx11-dev python3
  clang libclang-rt-14-dev
  dpkg-dev lintian desktop-file-utils appstream   # cpack -G DEB and its checks
  libopencv-dev                                   # the face set benchmark against plain OpenCV (bench/ only)
  parallel openssh-server openssh-client          # the sharding recipes: GNU parallel, locally and over ssh
  slurm-wlm munge                                 # a one-machine Slurm that runs the job-array script
)

purpose=test
case "${1:-}" in
  "") ;;
  --for) purpose=${2:-} ;;
  --for=*) purpose=${1#--for=} ;;
  *) purpose="" ;;
esac
case "$purpose" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [--for run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${#missing[@]} Debian packages (a few minutes the first time): ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
