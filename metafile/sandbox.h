#pragma once
// Runs the drawing helper program on untrusted bytes, so that a crash, a hang, an
// exit() or stray output inside a decoding library cannot reach the program.
// POSIX only; std only.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One run of a helper program in a process group of its own. Its standard
// input is a sealed in-memory copy of `input`, its standard output a pipe this
// object reads, its standard error /dev/null; no other descriptor is passed.
// The whole group is killed when the object goes (or the deadline passes while
// reading), so nothing it starts outlives it.
class SandboxRun {
 public:
  SandboxRun(const std::string& program, const std::vector<std::string>& arguments,
             std::span<const std::uint8_t> input, std::chrono::milliseconds timeout);
  ~SandboxRun();
  SandboxRun(const SandboxRun&) = delete;
  SandboxRun& operator=(const SandboxRun&) = delete;

  // False when the program could not be started.
  bool started() const { return child_ > 0; }

  // Reads exactly `size` bytes of the program's output; false at end of output,
  // on error or at the deadline (the run has then failed).
  bool read(void* data, std::size_t size);

  // True when no read failed, the output ends right here and the program exits
  // with status 0 before the deadline. The program is reaped (or killed) either way.
  bool finish();

 private:
  enum class Got { Data, End, Failed };
  Got readSome(char* at, std::size_t size, std::size_t& got);
  bool exitedCleanly();
  void reap();

  pid_t child_ = -1;
  int output_ = -1;
  bool failed_ = false;
  std::chrono::steady_clock::time_point deadline_;
};

// Writes all of `size` bytes to `fd`, retrying short writes; false on error.
bool writeAll(int fd, const void* data, std::size_t size);
