#pragma once
// The CNN face models' outputs turned into faces: plain C++ over the output
// tensors (name, shape, values), so tests and fuzzers call them without a
// network. Every decoder checks the tensors' sizes before reading one value,
// and skips values that are not finite; none trusts a count it did not check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One output of a forward pass. `count` is the number of floats at `data`;
// `shape` is what the network said, kept for messages only.
struct OutputTensor {
  std::string name;
  std::vector<std::int64_t> shape;
  const float* data = nullptr;
  std::size_t count = 0;
};

struct CnnPoint {
  float x = 0;
  float y = 0;
};

// A face in the model's input pixels (or, after placeOnPicture, the picture's).
struct CnnFace {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  float score = 0;  // 0..1
  std::vector<CnnPoint> points;
};

// At most this many candidates go into overlap suppression, best first (a
// model that scores every cell high costs no more than this).
constexpr std::size_t kMostCandidates = 5000;

// YuNet's anchor-free outputs cls_S, obj_S (one value a cell), bbox_S (four)
// and kps_S (ten) for S = 8, 16, 32, each a grid of the input's
// (width / S) x (height / S) cells in row order. A cell's score is
// sqrt(clamp01(cls) * clamp01(obj)); its box centre ((col + b0) S, (row + b1) S)
// and size (exp(b2) S, exp(b3) S); its five points ((col + kx) S, (row + ky) S).
// Returns the cells scoring at least `floor`, best first, at most
// kMostCandidates of them, before suppression. Names may carry a ":0" tail.
// Throws UserError when the input is not a multiple of 32 or an output is
// missing or of another size than the grid needs.
std::vector<CnnFace> decodeYunet(const std::vector<OutputTensor>& outputs, int width, int height, float floor);

// The BlazeFace models' four outputs, found by their sizes: scores of 512 and
// 384 anchors (one raw value each) and their regressors (16 values each: box
// centre offset, box size, six points' offsets, in input pixels). The 512
// anchors are a 16 x 16 grid with two per cell, the 384 an 8 x 8 grid with six
// per cell; an anchor sits at its cell's centre. Score is the logistic of the
// raw value. `size` is the square input's side. Returns the anchors scoring at
// least `floor`, best first, at most kMostCandidates, in input pixels.
// Throws UserError when the outputs are not these four.
std::vector<CnnFace> decodeBlazeface(const std::vector<OutputTensor>& outputs, int size, float floor);

// Intersection over union of two boxes; 0 when either is empty.
float boxOverlap(const CnnFace& a, const CnnFace& b);

// Plain suppression: best first, a face is dropped when it overlaps one kept
// by more than `iou`. The input need not be sorted; the result is best first.
std::vector<CnnFace> suppressOverlaps(std::vector<CnnFace> faces, float iou);

// Blending suppression: best first, every face overlapping the best left by
// more than `iou` is merged into it, box and points averaged with the scores
// as weights; the merged face keeps the best score. Result best first.
std::vector<CnnFace> blendOverlaps(std::vector<CnnFace> faces, float iou);

// How a picture was placed in the model's input: input = picture * scale + offset.
struct InputPlacement {
  float scaleX = 1;
  float scaleY = 1;
  float offsetX = 0;
  float offsetY = 0;
};

// The whole picture scaled to fit a side x side square, kept in proportion
// and centred: the scaled size is rounded to whole pixels (at least one).
struct Letterbox {
  int width = 0;  // the scaled picture
  int height = 0;
  int left = 0;   // where it starts in the square
  int top = 0;
  InputPlacement placement;
};
Letterbox letterbox(int pictureWidth, int pictureHeight, int side);

// The face moved from input pixels back to the picture's.
CnnFace placeOnPicture(const CnnFace& face, const InputPlacement& placement);
