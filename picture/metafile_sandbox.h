#pragma once
// Runs a decoding library on untrusted bytes in a child process, so that a crash,
// a hang, an exit() or stray output inside the library cannot reach the program.
// POSIX only; std only.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

struct SandboxLimits {
  std::chrono::milliseconds timeout{10000};  // wall clock for the whole run
  std::size_t maxOutput = 0;                 // bytes the child may send back
  std::size_t memoryBudget = std::size_t{2} << 30;  // address space on top of the current one
};

// Forks; in the child, stdin/stdout/stderr go to /dev/null, no file may grow
// (RLIMIT_FSIZE 0), no core file is written, the extra address space and CPU
// time are capped, and `work(fd)` writes its result to `fd` and returns true on
// success. The parent collects what the child writes. Returns that output when
// the child returned true and exited normally within the limits; std::nullopt
// when it returned false, crashed, was killed, overran the time or wrote more
// than maxOutput bytes (the child is then killed).
std::optional<std::string> runSandboxed(const std::function<bool(int fd)>& work,
                                        const SandboxLimits& limits);

// Writes all of `size` bytes to `fd`, retrying short writes; false on error.
bool writeAll(int fd, const void* data, std::size_t size);
