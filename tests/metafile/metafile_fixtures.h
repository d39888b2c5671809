#pragma once
// Small enhanced metafiles and metafiles built byte by byte for the tests.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Little-endian byte buffer with patching.
class ByteWriter {
 public:
  void u16(std::uint32_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void patch16(std::size_t at, std::uint32_t v) {
    bytes_[at] = static_cast<std::uint8_t>(v);
    bytes_[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void patch32(std::size_t at, std::uint32_t v) {
    patch16(at, v & 0xFFFF);
    patch16(at + 2, v >> 16);
  }
  std::size_t size() const { return bytes_.size(); }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// COLORREF 0x00BBGGRR.
constexpr std::uint32_t colorRef(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return r | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16);
}

// An enhanced metafile: a 108-byte header, the records added, an EOF record.
// Defaults: bounds (0,0)-(199,99) reference-device pixels and a frame of the
// same 200 x 100 pixels on a reference device of 3780 px per 1000 mm (96 dpi).
class EmfBuilder {
 public:
  static constexpr std::uint32_t kHeaderSize = 108;

  EmfBuilder& bounds(int l, int t, int r, int b) {
    bounds_[0] = l, bounds_[1] = t, bounds_[2] = r, bounds_[3] = b;
    return *this;
  }
  EmfBuilder& frame(int l, int t, int r, int b) {
    frame_[0] = l, frame_[1] = t, frame_[2] = r, frame_[3] = b;
    return *this;
  }
  EmfBuilder& handles(int n) { handles_ = n; return *this; }

  // A record of `type` with 32-bit parameters after its type and size.
  EmfBuilder& record(std::uint32_t type, std::vector<std::uint32_t> params) {
    records_.push_back(type);
    records_.push_back(static_cast<std::uint32_t>(8 + params.size() * 4));
    records_.insert(records_.end(), params.begin(), params.end());
    ++count_;
    return *this;
  }
  EmfBuilder& solidBrush(std::uint32_t handle, std::uint32_t colour) {
    return record(39, {handle, 0, colour, 0});
  }
  EmfBuilder& pen(std::uint32_t handle, std::uint32_t width, std::uint32_t colour) {
    return record(38, {handle, 0, width, 0, colour});
  }
  EmfBuilder& select(std::uint32_t handle) { return record(37, {handle}); }
  EmfBuilder& rectangle(int l, int t, int r, int b) { return record(43, {u(l), u(t), u(r), u(b)}); }
  EmfBuilder& ellipse(int l, int t, int r, int b) { return record(42, {u(l), u(t), u(r), u(b)}); }
  // EXTTEXTOUTW of ASCII text at (x, y).
  EmfBuilder& text(int x, int y, const std::string& ascii) {
    std::vector<std::uint32_t> r = {0, 0, 0, 0, 1, 0, 0, u(x), u(y), u(int(ascii.size())), 76, 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < ascii.size(); i += 2) {
      const std::uint32_t high = i + 1 < ascii.size() ? std::uint8_t(ascii[i + 1]) : 0;
      r.push_back(std::uint8_t(ascii[i]) | (high << 16));
    }
    return record(84, r);
  }
  EmfBuilder& moveTo(int x, int y) { return record(27, {u(x), u(y)}); }
  EmfBuilder& lineTo(int x, int y) { return record(54, {u(x), u(y)}); }

  std::vector<std::uint8_t> bytes() const {
    ByteWriter w;
    w.u32(1);
    w.u32(kHeaderSize);
    for (int v : bounds_) w.u32(std::uint32_t(v));
    for (int v : frame_) w.u32(std::uint32_t(v));
    w.u32(0x464D4520);  // " EMF"
    w.u32(0x10000);
    w.u32(0);  // nBytes, patched below
    w.u32(0);  // nRecords, patched below
    w.u16(std::uint32_t(handles_));
    w.u16(0);
    w.u32(0);  // no description
    w.u32(0);
    w.u32(0);  // no palette
    w.u32(3780);  // reference device: 3780 x 3780 px on 1000 x 1000 mm
    w.u32(3780);
    w.u32(1000);
    w.u32(1000);
    w.u32(0);  // no pixel format
    w.u32(0);
    w.u32(0);
    w.u32(1000000);  // micrometres
    w.u32(1000000);
    for (std::uint32_t v : records_) w.u32(v);
    w.u32(14);  // EOF
    w.u32(20);
    w.u32(0);
    w.u32(16);
    w.u32(20);
    w.patch32(48, std::uint32_t(w.size()));
    w.patch32(52, std::uint32_t(count_ + 2));
    return w.bytes();
  }

  // Frame units (0.01 mm) for a length in pixels of the builder's reference device.
  static int frameUnits(int pixels) { return pixels * 100000 / 3780; }

 private:
  static std::uint32_t u(int v) { return static_cast<std::uint32_t>(v); }
  int bounds_[4] = {0, 0, 199, 99};
  int frame_[4] = {0, 0, frameUnits(200), frameUnits(100)};
  int handles_ = 4;
  std::vector<std::uint32_t> records_;
  int count_ = 0;
};

// A metafile: optional placeable header, the 18-byte header, the records added
// and the 3-word end record; file size and largest record are filled in.
class WmfBuilder {
 public:
  WmfBuilder& placeable(int l, int t, int r, int b, int inch) {
    placeable_ = true;
    box_[0] = l; box_[1] = t; box_[2] = r; box_[3] = b;
    inch_ = inch;
    return *this;
  }
  WmfBuilder& objects(int n) { objects_ = n; return *this; }

  WmfBuilder& record(std::uint16_t function, std::vector<std::uint16_t> params) {
    records_.push_back({function, std::move(params)});
    return *this;
  }
  WmfBuilder& mapMode(int mode) { return record(0x0103, {std::uint16_t(mode)}); }
  WmfBuilder& windowOrg(int x, int y) { return record(0x020B, {s(y), s(x)}); }
  WmfBuilder& windowExt(int x, int y) { return record(0x020C, {s(y), s(x)}); }
  WmfBuilder& viewportExt(int x, int y) { return record(0x020E, {s(y), s(x)}); }
  WmfBuilder& solidBrush(std::uint32_t colour) {
    return record(0x02FC, {0, std::uint16_t(colour & 0xFFFF), std::uint16_t(colour >> 16), 0});
  }
  WmfBuilder& nullPen() { return record(0x02FA, {5, 0, 0, 0, 0}); }
  WmfBuilder& pen(int width, std::uint32_t colour) {
    return record(0x02FA, {0, s(width), 0, std::uint16_t(colour & 0xFFFF), std::uint16_t(colour >> 16)});
  }
  WmfBuilder& select(int index) { return record(0x012D, {std::uint16_t(index)}); }
  WmfBuilder& deleteObject(int index) { return record(0x01F0, {std::uint16_t(index)}); }
  WmfBuilder& rectangle(int l, int t, int r, int b) { return record(0x041B, {s(b), s(r), s(t), s(l)}); }
  WmfBuilder& ellipse(int l, int t, int r, int b) { return record(0x0418, {s(b), s(r), s(t), s(l)}); }
  // PIE: the ellipse in the box, from the radial through (x1, y1) to the one
  // through (x2, y2).
  WmfBuilder& pie(int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
    return record(0x081A, {s(y2), s(x2), s(y1), s(x1), s(b), s(r), s(t), s(l)});
  }
  WmfBuilder& moveTo(int x, int y) { return record(0x0214, {s(y), s(x)}); }
  WmfBuilder& lineTo(int x, int y) { return record(0x0213, {s(y), s(x)}); }

  std::vector<std::uint8_t> bytes() const {
    ByteWriter w;
    if (placeable_) {
      w.u32(0x9AC6CDD7);
      w.u16(0);
      for (int v : box_) w.u16(std::uint32_t(v) & 0xFFFF);
      w.u16(std::uint32_t(inch_));
      w.u32(0);
      std::uint16_t sum = 0;
      for (std::size_t i = 0; i < 20; i += 2) sum ^= std::uint16_t(w.bytes()[i] | (w.bytes()[i + 1] << 8));
      w.u16(sum);
    }
    const std::size_t header = w.size();
    w.u16(1);
    w.u16(9);
    w.u16(0x0300);
    w.u32(0);  // size in words, patched below
    w.u16(std::uint32_t(objects_));
    w.u32(0);  // largest record, patched below
    w.u16(0);
    std::uint32_t largest = 3;
    for (const auto& [function, params] : records_) {
      const std::uint32_t words = 3 + std::uint32_t(params.size());
      largest = std::max(largest, words);
      w.u32(words);
      w.u16(function);
      for (std::uint16_t p : params) w.u16(p);
    }
    w.u32(3);
    w.u16(0);
    w.patch32(header + 6, std::uint32_t((w.size() - header) / 2));
    w.patch32(header + 12, largest);
    return w.bytes();
  }

  std::size_t headerOffset() const { return placeable_ ? 22 : 0; }

 private:
  static std::uint16_t s(int v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
  struct Record {
    std::uint16_t function;
    std::vector<std::uint16_t> params;
  };
  bool placeable_ = false;
  int box_[4] = {0, 0, 0, 0};
  int inch_ = 0;
  int objects_ = 4;
  std::vector<Record> records_;
};

inline void patch32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The file without its last `n` bytes (empty when it has no more than n): a
// cut made where the file is known to be longer, without a size wrapping
// around when it is not.
inline void dropLast(std::vector<std::uint8_t>& b, std::size_t n) { b.resize(b.size() > n ? b.size() - n : 0); }
inline void patch16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A red rectangle, a blue ellipse and a green line 6 wide: the file most cases
// draw or damage.
inline EmfBuilder sampleEmf() {
  EmfBuilder emf;
  emf.solidBrush(1, colorRef(255, 0, 0)).select(1).rectangle(10, 10, 60, 60);
  emf.solidBrush(2, colorRef(0, 0, 255)).select(2).ellipse(100, 20, 180, 80);
  emf.pen(3, 6, colorRef(0, 255, 0)).select(3).moveTo(10, 90).lineTo(190, 90);
  return emf;
}
