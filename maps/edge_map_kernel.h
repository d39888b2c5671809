#pragma once
// The edge map's vector rows (edge_map_kernel.cpp, the avx2 level's build of
// it): the same bytes as edge_map.cpp's plain loops.
#include <cstdint>

constexpr int kEdgeMapLimit = 85;  // |gx| + |gy| above this is an edge
constexpr int kEdgeStep = 16;      // pixels per vector step

// out[x]: the red byte of pixel x of the row, x < w.
void edgeRedOfRowAvx2(const std::uint8_t* row, int w, std::uint8_t* out);
// mask[x] for x in [2, w-4]: 0 on an edge, 255 elsewhere; steps may run up to
// kEdgeStep - 1 pixels past w - 4 (the caller overwrites them).
void edgeMaskAvx2(const std::uint8_t* above, const std::uint8_t* centre, const std::uint8_t* below, int w,
                  std::uint8_t* mask);
// Each mask byte as a pixel's three bytes.
void edgeSpreadAvx2(const std::uint8_t* mask, int w, std::uint8_t* out);
