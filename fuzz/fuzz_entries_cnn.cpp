// Entries for the CNN detectors' readers: the ONNX interface reader and the
// decoders of the models' outputs, on any bytes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "face/dnn/cnn_decode.h"
#include "face/dnn/onnx_model.h"
#include "fuzz/fuzz_entries.h"
#include "image/user_error.h"

int fuzzOnnx(const std::uint8_t* data, std::size_t size) {
  OnnxInterface model;
  try {
    model = describeOnnx(data, size, "m.onnx");
  } catch (const UserError& e) {
    if (std::strncmp(e.what(), "m.onnx is not an ONNX model: ", 29) != 0) __builtin_trap();
    return 0;
  }
  if (model.inputs.empty() || model.outputs.empty()) __builtin_trap();
  for (const auto* list : {&model.inputs, &model.outputs})
    for (const TensorDescription& t : *list)
      for (const std::int64_t d : t.shape)
        if (d < -1) __builtin_trap();
  tensorsText(model.inputs);
  try {
    const CnnModelKind kind = recogniseModel(model, "m.onnx");
    if (kind.family == CnnFamily::blazeface && kind.side != 128 && kind.side != 256) __builtin_trap();
  } catch (const UserError&) {
  }
  return 0;
}

namespace {

// The faces' invariants: best first, within the floor and 1, finite, the
// family's point count, never more than the cap.
void checkFaces(const std::vector<CnnFace>& faces, float floor, std::size_t points) {
  if (faces.size() > kMostCandidates) __builtin_trap();
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const CnnFace& f = faces[i];
    if (!(f.score >= floor && f.score <= 1)) __builtin_trap();
    if (i && faces[i - 1].score < f.score) __builtin_trap();
    if (!std::isfinite(f.left) || !std::isfinite(f.top) || !std::isfinite(f.width) || !std::isfinite(f.height))
      __builtin_trap();
    if (f.points.size() != points) __builtin_trap();
  }
}

}  // namespace

// The first bytes choose the family, the input's size, the floor and which
// outputs are cut short, renamed or left out; the rest are the outputs'
// floats, repeated to fill them.
int fuzzCnnOutputs(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const bool yunet = (data[0] & 1) == 0;
  // Up to 384 x 384: the cap on candidates has its own test; larger grids only slow the campaign.
  const int width = 32 * (1 + data[1] % 12), height = 32 * (1 + data[2] % 12);
  const float floor = float(data[3]) / 255.0f;
  const std::uint8_t damage = data[4], which = data[5];
  std::vector<float> values((size - 6) / 4);
  if (!values.empty()) std::memcpy(values.data(), data + 6, values.size() * 4);
  if (values.empty()) values.push_back(0.5f);

  std::vector<std::pair<std::string, std::size_t>> wanted;
  if (yunet) {
    for (const int s : {8, 16, 32}) {
      const std::size_t cells = std::size_t(width / s) * std::size_t(height / s);
      for (const auto& [kind, per] : {std::pair{"cls_", 1}, {"obj_", 1}, {"bbox_", 4}, {"kps_", 10}})
        wanted.push_back({kind + std::to_string(s), cells * std::size_t(per)});
    }
  } else {
    wanted = {{"Identity", 512}, {"Identity_1", 384}, {"Identity_2", 512 * 16}, {"Identity_3", 384 * 16}};
  }
  std::vector<std::vector<float>> buffers;
  std::vector<OutputTensor> outputs;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    auto [name, count] = wanted[i];
    const bool hit = which % wanted.size() == i;
    if (hit && (damage & 1)) continue;              // left out
    if (hit && (damage & 2)) count = count / 2 + 1;  // another size
    if (hit && (damage & 4)) name += "x";            // another name
    std::vector<float> b(count);
    for (std::size_t k = 0; k < count; ++k) b[k] = values[(k * 7 + i) % values.size()];
    buffers.push_back(std::move(b));
    // The shape is only told: make it hostile.
    outputs.push_back({name, {1, std::int64_t(1) << 40, -5}, buffers.back().data(), count});
  }
  try {
    if (yunet) {
      const std::vector<CnnFace> faces = decodeYunet(outputs, width, height, floor);
      checkFaces(faces, floor, 5);
      const std::vector<CnnFace> kept = suppressOverlaps(faces, 0.3f);
      checkFaces(kept, floor, 5);
      for (std::size_t i = 0; i < kept.size() && i < 50; ++i)
        for (std::size_t j = i + 1; j < kept.size() && j < 50; ++j)
          if (boxOverlap(kept[i], kept[j]) > 0.3f) __builtin_trap();
    } else {
      const int side = (data[1] & 1) ? 256 : 128;
      const std::vector<CnnFace> faces = decodeBlazeface(outputs, side, floor);
      checkFaces(faces, floor, 6);
      const std::vector<CnnFace> kept = blendOverlaps(faces, 0.3f);
      if (kept.size() > faces.size()) __builtin_trap();
      const Letterbox box = letterbox(width * 3 + 1, height + 7, side);
      for (const CnnFace& f : kept) placeOnPicture(f, box.placement);
    }
  } catch (const UserError&) {
    // Only a damaged set of outputs is refused.
    if (!(damage & 7)) __builtin_trap();
  }
  return 0;
}
