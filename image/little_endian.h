#pragma once
// 16- and 32-bit fields of file formats: stored low byte first (bitmaps,
// icons, metafiles, WebP's RIFF, TIFF's "II") or, with BE, high byte first
// (PNG, TIFF's "MM"). The readers do not check bounds; a caller that reads
// untrusted offsets checks them first.
#include <cstddef>
#include <cstdint>
#include <span>

inline std::uint16_t readU16LE(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline std::uint32_t readU32LE(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
         (std::uint32_t{at[3]} << 24);
}
inline std::uint16_t readU16BE(const std::uint8_t* at) {
  return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}
inline std::uint32_t readU32BE(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
         std::uint32_t{at[3]};
}
inline std::int16_t readI16LE(const std::uint8_t* at) { return static_cast<std::int16_t>(readU16LE(at)); }
inline std::int32_t readI32LE(const std::uint8_t* at) { return static_cast<std::int32_t>(readU32LE(at)); }

// The same at byte `at` of `bytes`.
inline std::uint16_t readU16LE(std::span<const std::uint8_t> bytes, std::size_t at) {
  return readU16LE(bytes.data() + at);
}
inline std::uint32_t readU32LE(std::span<const std::uint8_t> bytes, std::size_t at) {
  return readU32LE(bytes.data() + at);
}
inline std::int16_t readI16LE(std::span<const std::uint8_t> bytes, std::size_t at) {
  return readI16LE(bytes.data() + at);
}
inline std::int32_t readI32LE(std::span<const std::uint8_t> bytes, std::size_t at) {
  return readI32LE(bytes.data() + at);
}
