#pragma once
// The decoding libraries' side of metafile rendering. These functions run inside
// the sandbox child (picture/metafile_sandbox.h) on bytes the scanner
// (picture/metafile_scan.h) has accepted, and write their result to `fd`.
#include <cstdint>
#include <span>
#include <string>

#include "picture/metafile_scan.h"

// Enhanced metafile to SVG text (libemf2svg). The SVG covers the header's bounds
// rectangle in reference-device pixels. False when the library refuses the file.
bool writeEnhancedMetafileSvg(std::span<const std::uint8_t> bytes, int fd);

// Metafile drawn into a truecolour pixel buffer (libwmf, gd device layer).
// Writes the canvas width and height (two little-endian 32-bit words), then
// width * height pixels as 32-bit words 0xAARRGGBB with a 7-bit transparency
// (0 opaque, 127 clear) in place of AA. `fontFile` is the one font all text is
// drawn with (empty: text is left out). False when the library refuses the file.
bool writeMetafilePixels(std::span<const std::uint8_t> bytes, const WmfLayout& layout,
                         const std::string& fontFile, int fd);

// A sans-serif font file installed on this machine, found through fontconfig
// once per process; empty when there is none.
const std::string& defaultFontFile();
