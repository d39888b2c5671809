/*
 * Turns a HogModel into a byte string and back. Both directions walk the same fixed sequence:
 * header, geometry, overlap and pyramid limits, then each filter with its planes and their
 * separable terms. No field carries a tag or a name, so a change to the order or width of one side
 * must be made in the other too. Reading throws std::runtime_error on the first value that doesn't
 * fit, and a model is returned only once the input is used up exactly.
 */
#include "face/hog/hog_model.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

// The file: a text line naming the format, then every number in the machine's
// own byte order (the file is written by the build for the program beside it)
// and a byte-order mark to refuse a file from another kind of machine.
namespace {

constexpr std::string_view kMagic = "ovalface hog model 1\n";
// Four different bytes, so a reversed order shows: a machine of the opposite endianness reads
// 0x04030201.
constexpr std::uint32_t kByteOrder = 0x01020304;
// Bounds no real model comes near; they keep a damaged file from asking for
// absurd amounts of memory.
constexpr std::int32_t kMaxFilters = 64;
constexpr std::int32_t kMaxSide = 64;
constexpr std::int32_t kMaxPlanes = 256;

class Writer {
 public:
  template <typename T>
  void put(T value) {
    // The deduced type sets how many bytes are written, hence the std::int32_t casts at the calls.
    static_assert(std::is_arithmetic_v<T>);
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    out.append(raw, sizeof(T));
  }
  void floats(const std::vector<float>& v) { out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float)); }
  std::string out;
};

// Holds a view that shrinks from the front as values are taken; the bytes must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest(bytes) {}
  template <typename T>
  T get() {
    T value;
    take(&value, sizeof(T));
    return value;
  }
  // Both bounds are inclusive.
  std::int32_t count(std::int32_t least, std::int32_t most, const char* what) {
    const auto n = get<std::int32_t>();
    if (n < least || n > most) throw std::runtime_error(std::string("its ") + what + " is out of range");
    return n;
  }
  std::vector<float> floats(std::size_t n) {
    // Allocated before the length is checked, so n must already be bounded: the largest plane, 64
    // x 64 floats, takes 16 KiB.
    std::vector<float> v(n);
    take(v.data(), n * sizeof(float));
    return v;
  }
  std::string_view rest;

 private:
  void take(void* to, std::size_t n) {
    if (rest.size() < n) throw std::runtime_error("it is cut short");
    std::memcpy(to, rest.data(), n);
    rest.remove_prefix(n);
  }
};

}  // namespace

std::string hogModelBytes(const HogModel& m) {
  Writer w;
  w.out.append(kMagic);
  w.put(kByteOrder);
  const HogGeometry& g = m.geometry;
  w.put(std::int32_t(g.cellSize));
  w.put(std::int32_t(g.rowsPadding));
  w.put(std::int32_t(g.colsPadding));
  w.put(std::int32_t(g.boxRows));
  w.put(std::int32_t(g.boxCols));
  w.put(m.overlapIou);
  w.put(m.overlapCovered);
  w.put(std::int32_t(m.minLevelWidth));
  w.put(std::int32_t(m.minLevelHeight));
  w.put(std::int32_t(m.maxLevels));
  w.put(std::int32_t(m.filters.size()));
  for (const HogFilter& f : m.filters) {
    w.put(std::int32_t(f.rows));
    w.put(std::int32_t(f.cols));
    w.put(f.bias);
    w.put(std::int32_t(f.full.size()));
    for (std::size_t p = 0; p < f.full.size(); ++p) {
      // Vector lengths aren't stored: a plane must hold rows x cols floats, a row term cols and a
      // column term rows, or everything after it is read out of step.
      w.floats(f.full[p]);
      w.put(std::int32_t(f.rowTerms[p].size()));
      for (std::size_t t = 0; t < f.rowTerms[p].size(); ++t) {
        w.floats(f.rowTerms[p][t]);
        w.floats(f.colTerms[p][t]);
      }
    }
  }
  // A member isn't moved implicitly on return; without the move the string would be copied.
  return std::move(w.out);
}

HogModel hogModelFromBytes(std::string_view bytes) {
  // substr shortens to what is there, so input shorter than the magic, even empty, is refused here
  // too.
  if (bytes.substr(0, kMagic.size()) != kMagic) throw std::runtime_error("it is not an ovalface hog model");
  Reader r(bytes.substr(kMagic.size()));
  if (r.get<std::uint32_t>() != kByteOrder) throw std::runtime_error("it was written on a machine of another byte order");
  HogModel m;
  HogGeometry& g = m.geometry;
  g.cellSize = r.count(1, kMaxSide, "cell size");
  g.rowsPadding = r.count(1, kMaxSide, "window height");
  g.colsPadding = r.count(1, kMaxSide, "window width");
  // The box is bounded by the window, so the paddings must be read first.
  g.boxRows = r.count(1, g.rowsPadding, "box height");
  g.boxCols = r.count(1, g.colsPadding, "box width");
  m.overlapIou = r.get<double>();
  m.overlapCovered = r.get<double>();
  // Written as a negated conjunction so that NaN, which fails every comparison, is refused.
  if (!(m.overlapIou >= 0 && m.overlapIou <= 1 && m.overlapCovered >= 0 && m.overlapCovered <= 1))
    throw std::runtime_error("its overlap rule is out of range");
  m.minLevelWidth = unsigned(r.count(1, 1 << 20, "least level width"));
  m.minLevelHeight = unsigned(r.count(1, 1 << 20, "least level height"));
  m.maxLevels = unsigned(r.count(1, 1000, "level count"));
  const std::int32_t filters = r.count(1, kMaxFilters, "filter count");
  for (std::int32_t i = 0; i < filters; ++i) {
    HogFilter f;
    f.rows = r.count(1, kMaxSide, "filter height");
    f.cols = r.count(1, kMaxSide, "filter width");
    f.bias = r.get<double>();
    const std::int32_t planes = r.count(1, kMaxPlanes, "plane count");
    // The first filter sets the shape that later ones must match.
    if (!m.filters.empty() && (planes != std::int32_t(m.filters[0].full.size()) || f.rows != m.filters[0].rows ||
                               f.cols != m.filters[0].cols))
      throw std::runtime_error("its filters differ in shape");
    for (std::int32_t p = 0; p < planes; ++p) {
      f.full.push_back(r.floats(std::size_t(f.rows) * std::size_t(f.cols)));
      // A rows x cols matrix has rank at most the smaller side, so more terms are never needed;
      // zero is accepted and leaves both lists empty.
      const std::int32_t terms = r.count(0, std::min(f.rows, f.cols), "separable term count");
      std::vector<std::vector<float>> rows, cols;
      for (std::int32_t t = 0; t < terms; ++t) {
        rows.push_back(r.floats(std::size_t(f.cols)));
        cols.push_back(r.floats(std::size_t(f.rows)));
      }
      f.rowTerms.push_back(std::move(rows));
      f.colTerms.push_back(std::move(cols));
    }
    m.filters.push_back(std::move(f));
  }
  if (!r.rest.empty()) throw std::runtime_error("it has bytes after the model");
  return m;
}
