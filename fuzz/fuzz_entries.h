#pragma once
// One entry per reader of outside input. Each takes arbitrary bytes and must
// return normally: a refused input is a UserError, caught here; anything else
// (a crash, a sanitizer report, another exception) is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

int fuzzBitmap(const std::uint8_t* data, std::size_t size);
int fuzzRadiusText(const std::uint8_t* data, std::size_t size);
int fuzzFddb(const std::uint8_t* data, std::size_t size);
int fuzzModelDescription(const std::uint8_t* data, std::size_t size);
// The CNN detectors: an ONNX file's inputs and outputs, and the decoders on
// outputs of any size and value.
int fuzzOnnx(const std::uint8_t* data, std::size_t size);
int fuzzCnnOutputs(const std::uint8_t* data, std::size_t size);
#ifdef OVALFACE_FUZZ_QT
int fuzzIcon(const std::uint8_t* data, std::size_t size);
int fuzzEnhancedMetafile(const std::uint8_t* data, std::size_t size);
int fuzzMetafile(const std::uint8_t* data, std::size_t size);
// Photos: any bytes by content (photo), and each format's reader.
int fuzzPhoto(const std::uint8_t* data, std::size_t size);
int fuzzJpeg(const std::uint8_t* data, std::size_t size);
int fuzzPng(const std::uint8_t* data, std::size_t size);
int fuzzWebp(const std::uint8_t* data, std::size_t size);
int fuzzTiff(const std::uint8_t* data, std::size_t size);
#endif

// The entry for a target name ("bitmap", "radius", "fddb", "description", "icon", "emf", "wmf", ...), or nullptr.
using FuzzEntry = int (*)(const std::uint8_t*, std::size_t);
FuzzEntry fuzzEntry(std::string_view target);
