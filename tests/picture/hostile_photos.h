#pragma once
// Crafted photos that cost a reader far more than their size, made at test
// time: each is small on disk and would take seconds or gigabytes to read
// without the readers' bounds.
#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A progressive grey JPEG of width x height (one grey) whose smallest AC scan is
// repeated until it has `scans` scans.
Bytes manyScansJpeg(int width, int height, int scans);
// A baseline colour JPEG (noise) cut in the middle of its data and closed
// with an end marker.
Bytes cutJpegWithEndMarker(int width, int height);
// A progressive colour JPEG of one grey, EXIF orientation `orientation`.
Bytes turnedProgressiveJpeg(int width, int height, int orientation);
// A 1 x 1 grey PNG with `chunks` zTXt chunks, each inflating to `inflated` bytes.
Bytes pngWithTextChunks(int chunks, std::size_t inflated);
// An 8-bit RGBA PNG of zeros (transparent), not interlaced.
Bytes transparentPng(int width, int height);
// A grey 8-bit TIFF of width x height in tiles of tileWidth x tileHeight,
// deflate-compressed; with `shared`, every tile entry points at one tile's data.
Bytes tiledTiff(int width, int height, int tileWidth, int tileHeight, bool shared);
// A lossless WebP of width x height with alpha: transparent, but for the
// first `noisyRows` rows of random alpha (a picture of one colour packs
// more pixels a byte than the readers allow).
Bytes transparentWebp(int width, int height, int noisyRows);
