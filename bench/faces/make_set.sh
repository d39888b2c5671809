#!/usr/bin/env bash
# Rebuilds the photo set from the Debian packages named in PROVENANCE.md.
# Usage: make_set.sh ROOT   (ROOT: where the packages' files are, / when installed,
# or a folder where `dpkg -x` unpacked them). Needs ImageMagick.
set -euo pipefail
root=${1:-/}
here=$(cd "$(dirname "$0")" && pwd)
sk=$root/usr/lib/python3/dist-packages/skimage/data
mpl=$root/usr/share/matplotlib/mpl-data/sample_data
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Photos as they are (PNG keeps them lossless and small in the repository).
convert "$sk/astronaut.png" "$here/astronaut.png"
convert "$mpl/grace_hopper.jpg" "$here/grace_hopper.png"
convert "$sk/camera.png" -type TrueColor "$here/camera.png"
convert "$sk/coffee.png" "$here/coffee.png"
convert "$sk/chelsea.png" "$here/chelsea.png"
convert "$sk/rocket.jpg" "$here/rocket.png"
convert "$sk/motorcycle_left.png" -resize 600x405! "$here/motorcycle.png"

# Head crops for the composites.
convert "$sk/astronaut.png" -crop 170x180+140+40 +repage "$tmp/a.png"
convert "$mpl/grace_hopper.jpg" -crop 270x240+130+110 +repage "$tmp/g.png"

# Composite 1 on the coffee photo: three heads of different sizes, one mirrored.
convert "$sk/coffee.png" \
  \( "$tmp/a.png" -resize 85x90! \) -geometry +40+40 -composite \
  \( "$tmp/g.png" -resize 135x120! \) -geometry +380+60 -composite \
  \( "$tmp/a.png" -flop \) -geometry +215+210 -composite \
  "$here/composite_coffee.png"
# Composite 2 on the grass texture: small heads.
convert "$sk/grass.png" \
  \( "$tmp/a.png" -resize 51x54! \) -geometry +60+300 -composite \
  \( "$tmp/g.png" -resize 81x72! \) -geometry +350+100 -composite \
  \( "$tmp/a.png" -resize 119x126! \) -geometry +250+330 -composite \
  "$here/composite_grass.png"
