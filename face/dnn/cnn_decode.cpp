#include "face/dnn/cnn_decode.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "image/user_error.h"

namespace {

// "cls_8:0" and "cls_8" are the same output.
bool sameName(const std::string& name, const std::string& wanted) {
  if (name.compare(0, wanted.size(), wanted) != 0) return false;
  return name.size() == wanted.size() || name[wanted.size()] == ':';
}

std::string shapeText(const std::vector<std::int64_t>& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
  return text + "]";
}

const OutputTensor& outputNamed(const std::vector<OutputTensor>& outputs, const std::string& name,
                                std::size_t count, const char* model) {
  for (const OutputTensor& t : outputs)
    if (sameName(t.name, name)) {
      if (t.count != count || (count && !t.data))
        throw UserError(std::string("The ") + model + " model's output " + name + " " + shapeText(t.shape) +
                        " holds " + std::to_string(t.count) + " values, not the " + std::to_string(count) +
                        " its input's grid needs");
      return t;
    }
  throw UserError(std::string("The ") + model + " model has no output " + name);
}

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

bool finite(const CnnFace& f) {
  if (!std::isfinite(f.left) || !std::isfinite(f.top) || !std::isfinite(f.width) || !std::isfinite(f.height))
    return false;
  for (const CnnPoint& p : f.points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

bool better(const CnnFace& a, const CnnFace& b) { return a.score > b.score; }

// The best kMostCandidates, best first; equal scores keep their order.
void keepBest(std::vector<CnnFace>& faces) {
  std::stable_sort(faces.begin(), faces.end(), better);
  if (faces.size() > kMostCandidates) faces.resize(kMostCandidates);
}

}  // namespace

std::vector<CnnFace> decodeYunet(const std::vector<OutputTensor>& outputs, int width, int height, float floor) {
  if (width <= 0 || height <= 0 || width % 32 || height % 32)
    throw UserError("The YuNet model's input must be a multiple of 32 pixels each way, not " +
                    std::to_string(width) + " x " + std::to_string(height));
  std::vector<CnnFace> faces;
  for (const int stride : {8, 16, 32}) {
    const std::string s = std::to_string(stride);
    const int cols = width / stride, rows = height / stride;
    const std::size_t cells = std::size_t(cols) * std::size_t(rows);
    const float* cls = outputNamed(outputs, "cls_" + s, cells, "YuNet").data;
    const float* obj = outputNamed(outputs, "obj_" + s, cells, "YuNet").data;
    const float* bbox = outputNamed(outputs, "bbox_" + s, cells * 4, "YuNet").data;
    const float* kps = outputNamed(outputs, "kps_" + s, cells * 10, "YuNet").data;
    for (std::size_t cell = 0; cell < cells; ++cell) {
      const float score = std::sqrt(clamp01(cls[cell]) * clamp01(obj[cell]));
      if (!(score >= floor)) continue;  // NaN too
      const float col = float(cell % std::size_t(cols)), row = float(cell / std::size_t(cols));
      const float* b = bbox + cell * 4;
      const float w = std::exp(b[2]) * float(stride), h = std::exp(b[3]) * float(stride);
      CnnFace face;
      face.left = (col + b[0]) * float(stride) - w / 2;
      face.top = (row + b[1]) * float(stride) - h / 2;
      face.width = w;
      face.height = h;
      face.score = score;
      const float* k = kps + cell * 10;
      for (int i = 0; i < 5; ++i)
        face.points.push_back({(col + k[2 * i]) * float(stride), (row + k[2 * i + 1]) * float(stride)});
      if (finite(face)) faces.push_back(std::move(face));
    }
  }
  keepBest(faces);
  return faces;
}

std::vector<CnnFace> decodeBlazeface(const std::vector<OutputTensor>& outputs, int size, float floor) {
  struct Layer {
    std::size_t anchors;
    int cells;  // a side of the grid
    int perCell;
  };
  constexpr Layer kLayers[] = {{512, 16, 2}, {384, 8, 6}};
  constexpr std::size_t kValues = 16;
  if (size <= 0) throw UserError("The BlazeFace model's input side must be above 0");
  if (outputs.size() != 4) {
    std::string found;
    for (const OutputTensor& t : outputs) found += (found.empty() ? "" : ", ") + t.name + " " + shapeText(t.shape);
    throw UserError("A BlazeFace model has four outputs (scores and boxes of 512 and 384 anchors), not " +
                    std::to_string(outputs.size()) + (found.empty() ? "" : " (" + found + ")"));
  }
  const auto find = [&](std::size_t count) -> const float* {
    for (const OutputTensor& t : outputs)
      if (t.count == count && t.data) return t.data;
    throw UserError("The BlazeFace model has no output of " + std::to_string(count) + " values");
  };
  std::vector<CnnFace> faces;
  for (const Layer& layer : kLayers) {
    const float* scores = find(layer.anchors);
    const float* boxes = find(layer.anchors * kValues);
    for (std::size_t a = 0; a < layer.anchors; ++a) {
      const float raw = std::clamp(scores[a], -100.0f, 100.0f);  // NaN stays NaN
      const float score = 1 / (1 + std::exp(-raw));
      if (!(score >= floor)) continue;
      const std::size_t cell = a / std::size_t(layer.perCell);
      const float ax = (float(cell % std::size_t(layer.cells)) + 0.5f) / float(layer.cells) * float(size);
      const float ay = (float(cell / std::size_t(layer.cells)) + 0.5f) / float(layer.cells) * float(size);
      const float* v = boxes + a * kValues;
      CnnFace face;
      face.width = v[2];
      face.height = v[3];
      face.left = ax + v[0] - v[2] / 2;
      face.top = ay + v[1] - v[3] / 2;
      face.score = score;
      for (int i = 0; i < 6; ++i) face.points.push_back({ax + v[4 + 2 * i], ay + v[5 + 2 * i]});
      if (finite(face) && face.width > 0 && face.height > 0) faces.push_back(std::move(face));
    }
  }
  keepBest(faces);
  return faces;
}

float boxOverlap(const CnnFace& a, const CnnFace& b) {
  if (!(a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0)) return 0;
  const float w = std::min(a.left + a.width, b.left + b.width) - std::max(a.left, b.left);
  const float h = std::min(a.top + a.height, b.top + b.height) - std::max(a.top, b.top);
  if (!(w > 0 && h > 0)) return 0;
  const float inter = w * h;
  return inter / (a.width * a.height + b.width * b.height - inter);
}

std::vector<CnnFace> suppressOverlaps(std::vector<CnnFace> faces, float iou) {
  std::stable_sort(faces.begin(), faces.end(), better);
  std::vector<CnnFace> kept;
  for (CnnFace& f : faces) {
    bool overlaps = false;
    for (const CnnFace& k : kept)
      if (boxOverlap(f, k) > iou) {
        overlaps = true;
        break;
      }
    if (!overlaps) kept.push_back(std::move(f));
  }
  return kept;
}

std::vector<CnnFace> blendOverlaps(std::vector<CnnFace> faces, float iou) {
  std::stable_sort(faces.begin(), faces.end(), better);
  std::vector<bool> used(faces.size(), false);
  std::vector<CnnFace> kept;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (used[i]) continue;
    const CnnFace& best = faces[i];
    CnnFace sum = best;
    sum.left = sum.top = sum.width = sum.height = 0;
    for (CnnPoint& p : sum.points) p = {0, 0};
    double weights = 0;
    for (std::size_t j = i; j < faces.size(); ++j) {
      if (used[j] || (j != i && !(boxOverlap(best, faces[j]) > iou))) continue;
      const CnnFace& f = faces[j];
      if (f.points.size() != sum.points.size()) continue;
      used[j] = true;
      const float w = f.score;
      weights += w;
      sum.left += w * f.left;
      sum.top += w * f.top;
      sum.width += w * f.width;
      sum.height += w * f.height;
      for (std::size_t p = 0; p < f.points.size(); ++p) {
        sum.points[p].x += w * f.points[p].x;
        sum.points[p].y += w * f.points[p].y;
      }
    }
    if (weights > 0) {
      const float inv = float(1 / weights);
      sum.left *= inv, sum.top *= inv, sum.width *= inv, sum.height *= inv;
      for (CnnPoint& p : sum.points) p.x *= inv, p.y *= inv;
    } else {
      sum = best;  // scores of 0: nothing to weigh by
    }
    sum.score = best.score;
    kept.push_back(std::move(sum));
  }
  return kept;
}

Letterbox letterbox(int pictureWidth, int pictureHeight, int side) {
  Letterbox box;
  if (pictureWidth <= 0 || pictureHeight <= 0 || side <= 0) return box;
  const double scale = double(side) / double(std::max(pictureWidth, pictureHeight));
  box.width = std::clamp(int(std::lround(pictureWidth * scale)), 1, side);
  box.height = std::clamp(int(std::lround(pictureHeight * scale)), 1, side);
  box.left = (side - box.width) / 2;
  box.top = (side - box.height) / 2;
  box.placement.scaleX = float(box.width) / float(pictureWidth);
  box.placement.scaleY = float(box.height) / float(pictureHeight);
  box.placement.offsetX = float(box.left);
  box.placement.offsetY = float(box.top);
  return box;
}

CnnFace placeOnPicture(const CnnFace& face, const InputPlacement& p) {
  CnnFace out = face;
  out.left = (face.left - p.offsetX) / p.scaleX;
  out.top = (face.top - p.offsetY) / p.scaleY;
  out.width = face.width / p.scaleX;
  out.height = face.height / p.scaleY;
  for (CnnPoint& q : out.points) q = {(q.x - p.offsetX) / p.scaleX, (q.y - p.offsetY) / p.scaleY};
  return out;
}
