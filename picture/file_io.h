#pragma once
// Picture files on disk by native path: the bytes of a name as the system has
// them, in any encoding, from the command line's argv to open() unchanged.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The name messages show: absolute and cleaned ("a/../b.bmp" from /home/u gives
// /home/u/b.bmp), bytes unchanged.
std::string displayPath(const std::filesystem::path& path);

// What follows the last dot of the name's last part, as written ("" without
// one), and the same in lower case (ASCII).
std::string extensionOf(const std::filesystem::path& path);
std::string lowerCase(std::string text);

// The name messages show for an output: "standard output" for "-".
std::string outputName(const std::filesystem::path& path);

// A whole file read into memory once, into a buffer that was not cleared first.
struct FileBytes {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// A regular file opened for reading without blocking: a FIFO or device found
// under the name (even one swapped in after a check) is refused, never waited on.
class InputFile {
 public:
  // Throws UserError("Cannot open file <displayPath>") with the reason ("No such
  // file or directory", "it is a folder", "it is a FIFO, not a regular file", ...),
  // or UserError("File <displayPath> is too large to be a picture") beyond `maxSize`.
  InputFile(const std::filesystem::path& path, std::uint64_t maxSize);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::uint64_t size() const { return size_; }
  // The first min(n, size()) bytes. Throws UserError("Stream read error").
  std::vector<std::uint8_t> readHead(std::size_t n) const;
  // The whole file (what there is, should it shrink meanwhile).
  FileBytes readAll() const;

 private:
  std::size_t readAt(std::uint8_t* to, std::size_t n) const;

  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// All of standard input (a picture given as "-"). Throws UserError("Standard
// input is too large to be a picture") beyond `maxSize`, UserError("Stream read
// error") when it cannot be read.
FileBytes readStandardInput(std::uint64_t maxSize);

// Where a picture is written.
// - "-" is standard output, and so is any name for it when it is no regular
//   file (/dev/stdout on a pipe).
// - A symbolic link at the name is followed only when the caller owns it and
//   no one else (group, others) can write in its folder; any other link is
//   refused, so a link planted in a shared folder (/tmp) never leads a write
//   into another file.
// - An existing device is written in place. A FIFO, socket, block device or
//   folder is refused, never opened (a FIFO nobody reads would wait forever).
// - Anything else becomes a regular file, replaced whole: the bytes go to a
//   temporary file beside it, renamed over it by commit() within the same
//   opened folder, so a failed write leaves an old file intact. A link that is
//   followed replaces its target and stays a link.
// Failures throw UserError("Cannot write file <displayPath>: <reason>").
//
// outputRefusal(path) gives, before any work, the reason OutputFile would
// refuse the name ("it is a FIFO, not a regular file", "it is a symbolic link
// of another user"...), or "" (also when its folder does not exist yet).
std::string outputRefusal(const std::filesystem::path& path);

class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& path);
  ~OutputFile();  // without commit(): the temporary file is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // True when the output is no regular file (standard output, device, FIFO).
  bool inPlace() const { return inPlace_; }
  void write(const void* bytes, std::size_t n);
  // n zero bytes; in a regular file a long run becomes a hole, costing nothing.
  void zeros(std::size_t n);
  void commit();
  // Throws the failure message with `reason`.
  [[noreturn]] void fail(const std::string& reason) const;

 private:
  void flush();
  void writeOut(const std::uint8_t* bytes, std::size_t n);

  std::string shown_;             // the name in messages
  int folder_ = -1;       // the folder of the file replaced (links followed)
  std::string name_;      // its name there
  std::string temporary_; // the temporary file's name there
  int fd_ = -1;
  bool inPlace_ = false;
  bool ownsFd_ = true;
  off_t written_ = 0;           // bytes of the file so far, holes included
  bool endsInHole_ = false;
  std::vector<std::uint8_t> buffer_;
};
