#pragma once
// The edge map's rows, one build per vector level (edge_rows.cpp).
#include <cstdint>

// Map pixel (x, y) is judged around source pixel (x + 3, y + 3) (EdgeMapOffset,
// maps/edge_map.h).
constexpr int kEdgeMapShift = 3;
constexpr int kEdgeMapLimit = 85;  // |gx| + |gy| above this is an edge
// Map rows and columns kEdgeFirstJudged .. size - kEdgeLastJudgedFromEnd are
// judged; the rest stay white.
constexpr int kEdgeFirstJudged = 2;
constexpr int kEdgeLastJudgedFromEnd = 4;

// A source picture and its map, both width x height pixels of 3 bytes in
// rows of 3 width bytes back to back.
struct EdgeRowsJob {
  const std::uint8_t* src;
  std::uint8_t* map;
  int width, height;
};

// Map rows [first, last): white, with the edges of the inner block in black.
void edgeRowsBaseline(const EdgeRowsJob& job, int first, int last);
void edgeRowsAvx2(const EdgeRowsJob& job, int first, int last);
