#pragma once
// What an ONNX file says of its graph's inputs and outputs (names, element
// types, shapes), read from its bytes without a network library, and which of
// the known face model families it is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TensorDescription {
  std::string name;
  // Each dimension's size; -1 where the file names it (a symbolic size) or leaves it out.
  std::vector<std::int64_t> shape;
};

struct OnnxInterface {
  std::vector<TensorDescription> inputs;  // without the graph's initializers
  std::vector<TensorDescription> outputs;
};

// Throws UserError("... is not an ONNX model: <reason>") for bytes that are not
// one (a cut or malformed message, no graph, no input or output).
OnnxInterface describeOnnx(const std::uint8_t* data, std::size_t size, const std::string& name);

// "input:0 [1, 128, 128, 3]" for each tensor, separated by commas.
std::string tensorsText(const std::vector<TensorDescription>& tensors);

enum class CnnFamily { yunet, blazeface };

struct CnnModelKind {
  CnnFamily family = CnnFamily::yunet;
  int side = 0;  // blazeface: the square input's side (128 or 256); yunet: 0, any multiple of 32
};

// "yunet" or "blazeface".
inline const char* familyName(CnnFamily family) { return family == CnnFamily::yunet ? "yunet" : "blazeface"; }

// YuNet: one NCHW input of 3 channels and the twelve outputs cls/obj/bbox/kps
// of strides 8, 16 and 32. BlazeFace: one NHWC input of 3 channels, 128 or 256
// square, and four outputs of 512 and 384 anchors. Anything else throws
// UserError naming the file and listing its inputs and outputs.
CnnModelKind recogniseModel(const OnnxInterface& model, const std::string& name);
