// An ONNX file is a protocol buffer: ModelProto.graph (field 7) is a
// GraphProto whose input (11) and output (12) are ValueInfoProto {name (1),
// type (2): TypeProto {tensor_type (1): {elem_type (1), shape (2):
// TensorShapeProto {dim (1): {dim_value (1) | dim_param (2)}}}}}; its
// initializers (5, TensorProto with name 8) may be listed among the inputs.
#include "face/dnn/onnx_model.h"

#include <algorithm>
#include <unordered_set>

#include "image/user_error.h"

namespace {

// Wire types of the protocol buffer encoding.
constexpr int kVarint = 0, kFixed64 = 1, kBytes = 2, kFixed32 = 5;
// No real model nests this deep; a hostile file may try.
constexpr std::size_t kMostTensors = 100000;
// Bounds what a small file can make readShape store: an empty dimension takes two bytes in the
// file and eight in the vector.
constexpr std::size_t kMostDimensions = 64;

// Carries a string literal, so the pointer stays valid while the exception travels. describeOnnx
// catches it and adds the file's name.
struct Malformed {
  const char* reason;
};

// A cursor over bytes it does not own, so the buffer must outlive it and its copies. Each read
// checks what is left before moving `p_`. A nested message gets a Reader of its own, bounded by
// its length, and the outer one has already stepped past it, so a parser may stop early inside.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  bool done() const { return p_ >= end_; }

  // Seven bits a byte, lowest first, the top bit meaning that more follow: AC 02 gives 0x2C + (2
  // << 7) = 300. Shifts 0 to 63 allow ten bytes.
  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ >= end_) throw Malformed{"it ends inside a number"};
      const std::uint8_t byte = *p_++;
      value |= std::uint64_t(byte & 0x7f) << shift;
      if (!(byte & 0x80)) return value;
    }
    throw Malformed{"a number runs over ten bytes"};
  }

  // The next field's number and wire type.
  bool field(int& number, int& type) {
    // Running out of bytes is a normal end only here, between fields; anywhere else it throws.
    if (done()) return false;
    // The low three bits are the wire type: 0x3A is 58, so field 7 of type 2, which is how a
    // model's graph begins.
    const std::uint64_t key = varint();
    number = int(key >> 3);
    type = int(key & 7);
    if (number == 0) throw Malformed{"a field has number 0"};
    return true;
  }

  Reader bytes() {
    const std::uint64_t length = varint();
    // Compared with what is left before the pointer moves, so a huge length cannot carry `p_`
    // beyond `end_`.
    if (length > std::uint64_t(end_ - p_)) throw Malformed{"a field is longer than the file"};
    Reader inner(p_, std::size_t(length));
    p_ += length;
    return inner;
  }

  std::string text() {
    Reader r = bytes();
    return std::string(reinterpret_cast<const char*>(r.p_), std::size_t(r.end_ - r.p_));
  }

  // Must be called for each field a parser does not read, with the type field() gave; otherwise
  // the field's contents would be taken for the next key.
  void skip(int type) {
    switch (type) {
      case kVarint: varint(); return;
      case kFixed64: advance(8); return;
      case kBytes: bytes(); return;
      case kFixed32: advance(4); return;
      default: throw Malformed{"a field has an unknown wire type"};
    }
  }

 private:
  void advance(std::size_t n) {
    if (n > std::size_t(end_ - p_)) throw Malformed{"it ends inside a field"};
    p_ += n;
  }
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

std::vector<std::int64_t> readShape(Reader r) {
  std::vector<std::int64_t> shape;
  int number = 0, type = 0;
  while (r.field(number, type)) {
    if (number != 1 || type != kBytes) {
      r.skip(type);
      continue;
    }
    Reader dim = r.bytes();
    // Stays -1 when the dimension has a symbolic name or is empty.
    std::int64_t size = -1;
    int n = 0, t = 0;
    while (dim.field(n, t)) {
      if (n == 1 && t == kVarint) {
        const std::uint64_t v = dim.varint();
        // A negative size is stored as a 64-bit two's complement number, so it shows up above
        // INT64_MAX and becomes -1 as well. No entry of a shape is below -1.
        size = v > std::uint64_t(INT64_MAX) ? -1 : std::int64_t(v);
      } else {
        dim.skip(t);
      }
    }
    if (shape.size() == kMostDimensions) throw Malformed{"a tensor has too many dimensions"};
    shape.push_back(size);
  }
  return shape;
}

// Goes down through the type to the tensor type and its shape, skipping the rest. A tensor without
// a type or shape keeps an empty shape, as a scalar has.
TensorDescription readValueInfo(Reader r) {
  TensorDescription tensor;
  int number = 0, type = 0;
  while (r.field(number, type)) {
    if (number == 1 && type == kBytes) {
      tensor.name = r.text();
    } else if (number == 2 && type == kBytes) {
      Reader typeProto = r.bytes();
      int n = 0, t = 0;
      while (typeProto.field(n, t)) {
        if (n != 1 || t != kBytes) {
          typeProto.skip(t);
          continue;
        }
        Reader tensorType = typeProto.bytes();
        int m = 0, u = 0;
        while (tensorType.field(m, u)) {
          if (m == 2 && u == kBytes)
            tensor.shape = readShape(tensorType.bytes());
          else
            tensorType.skip(u);
        }
      }
    } else {
      r.skip(type);
    }
  }
  return tensor;
}

// Stops at the name, and fields before it are skipped by length, so the weights are not copied.
std::string initializerName(Reader r) {
  int number = 0, type = 0;
  while (r.field(number, type)) {
    if (number == 8 && type == kBytes) return r.text();
    r.skip(type);
  }
  return {};
}

OnnxInterface readGraph(Reader r) {
  OnnxInterface model;
  std::unordered_set<std::string> initializers;
  int number = 0, type = 0;
  while (r.field(number, type)) {
    if (type == kBytes && (number == 11 || number == 12)) {
      std::vector<TensorDescription>& list = number == 11 ? model.inputs : model.outputs;
      if (list.size() == kMostTensors) throw Malformed{"the graph lists too many tensors"};
      list.push_back(readValueInfo(r.bytes()));
    } else if (type == kBytes && number == 5) {
      if (initializers.size() == kMostTensors) throw Malformed{"the graph has too many initializers"};
      initializers.insert(initializerName(r.bytes()));
    } else {
      r.skip(type);
    }
  }
  // Done after the loop because fields may come in any order, and an input can be listed before
  // the initializer that supplies it.
  std::erase_if(model.inputs, [&](const TensorDescription& t) { return initializers.count(t.name) != 0; });
  return model;
}

// The number of dimensions must agree. {-1, 3, -1, -1} accepts [1, 3, 640, 640] but not [1, 640,
// 640, 3], and an unknown size in the file does not satisfy a fixed one.
bool hasShape(const TensorDescription& t, std::initializer_list<std::int64_t> shape) {
  if (t.shape.size() != shape.size()) return false;
  std::size_t i = 0;
  for (const std::int64_t d : shape) {
    if (d >= 0 && t.shape[i] != d) return false;  // -1 in `shape`: any size
    ++i;
  }
  return true;
}

// Accepts an output suffix after a colon: "cls_8" matches "cls_8" and "cls_8:0" but not "cls_80".
// A name shorter than `wanted` fails the first test, so the index below stays in range.
bool sameName(const std::string& name, const std::string& wanted) {
  if (name.compare(0, wanted.size(), wanted) != 0) return false;
  return name.size() == wanted.size() || name[wanted.size()] == ':';
}

// Goes by the output names alone, in any order; further outputs are allowed and output shapes are
// not looked at.
bool isYunet(const OnnxInterface& m) {
  if (m.inputs.size() != 1 || !hasShape(m.inputs[0], {-1, 3, -1, -1})) return false;
  for (const char* stride : {"8", "16", "32"})
    for (const char* kind : {"cls_", "obj_", "bbox_", "kps_"}) {
      const std::string wanted = std::string(kind) + stride;
      if (std::none_of(m.outputs.begin(), m.outputs.end(),
                       [&](const TensorDescription& t) { return sameName(t.name, wanted); }))
        return false;
    }
  return true;
}

int blazefaceSide(const OnnxInterface& m) {
  if (m.inputs.size() != 1 || m.outputs.size() != 4) return 0;
  const TensorDescription& in = m.inputs[0];
  // hasShape comes first, as it proves there are four dimensions to index. Two unknown sizes are
  // equal here and are turned away by the next test.
  if (!hasShape(in, {-1, -1, -1, 3}) || in.shape[1] != in.shape[2]) return 0;
  if (in.shape[1] != 128 && in.shape[1] != 256) return 0;
  // One bit for each expected shape. With exactly four outputs, 15 means that each shape occurs
  // once, in whatever order.
  int found = 0;
  for (const TensorDescription& t : m.outputs) {
    if (hasShape(t, {1, 512, 1})) found |= 1;
    if (hasShape(t, {1, 384, 1})) found |= 2;
    if (hasShape(t, {1, 512, 16})) found |= 4;
    if (hasShape(t, {1, 384, 16})) found |= 8;
  }
  return found == 15 ? int(in.shape[1]) : 0;
}

}  // namespace

OnnxInterface describeOnnx(const std::uint8_t* data, std::size_t size, const std::string& name) {
  try {
    Reader r(data, size);
    bool graph = false;
    OnnxInterface model;
    int number = 0, type = 0;
    while (r.field(number, type)) {
      // The first graph counts; a repeated one is skipped.
      if (number == 7 && type == kBytes && !graph) {
        model = readGraph(r.bytes());
        graph = true;
      } else {
        r.skip(type);
      }
    }
    if (!graph) throw Malformed{"it holds no graph"};
    // The inputs are counted without initializers, so a graph whose inputs are all initializers is
    // refused too.
    if (model.inputs.empty() || model.outputs.empty()) throw Malformed{"its graph has no input or no output"};
    return model;
  } catch (const Malformed& m) {
    throw UserError(name + " is not an ONNX model: " + m.reason);
  }
}

std::string tensorsText(const std::vector<TensorDescription>& tensors) {
  std::string text;
  for (const TensorDescription& t : tensors) {
    text += (text.empty() ? "" : ", ") + (t.name.empty() ? std::string("(no name)") : t.name) + " [";
    for (std::size_t i = 0; i < t.shape.size(); ++i)
      text += (i ? ", " : "") + (t.shape[i] < 0 ? std::string("?") : std::to_string(t.shape[i]));
    text += "]";
  }
  return text;
}

// The order of the two tests does not matter: YuNet needs at least twelve outputs and BlazeFace
// exactly four. A side of 0 means no match.
CnnModelKind recogniseModel(const OnnxInterface& model, const std::string& name) {
  if (isYunet(model)) return {CnnFamily::yunet, 0};
  if (const int side = blazefaceSide(model)) return {CnnFamily::blazeface, side};
  throw UserError(name + " is no face model this program knows (YuNet's anchor-free exports or BlazeFace): its inputs are " +
                  tensorsText(model.inputs) + "; its outputs are " + tensorsText(model.outputs));
}
