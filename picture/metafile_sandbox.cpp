#include "picture/metafile_sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OVALFACE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define OVALFACE_SANITIZED 1
#endif
#endif

namespace {

// Written by the child after the work succeeded: output that lacks it was cut
// short by something inside the work (a library calling exit(), say).
constexpr char kDoneMarker = '\x5A';

void setLimit(int resource, rlim_t value) {
  const rlimit limit{value, value};
  setrlimit(resource, &limit);
}

#ifndef OVALFACE_SANITIZED
// Current address-space size in bytes, from the first field of /proc/self/statm.
std::size_t currentAddressSpace() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long pages = 0;
  const int read = std::fscanf(statm, "%lu", &pages);
  std::fclose(statm);
  return read == 1 ? pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}
#endif

// Everything the child does before running the work: it may only talk through
// `out`, which becomes fd 3. Every other inherited descriptor (the parent's window
// connection, its files) is closed, so even exit handlers the library might run
// cannot touch them.
int confineChild(int out, const SandboxLimits& limits) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  constexpr int kOut = 3;
  if (out != kOut) {
    dup2(out, kOut);
    close(out);
  }
  close_range(kOut + 1, ~0u, 0);
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) close(null);
  }
  // A crash ends the child as the system does it, not through a handler the
  // parent installed (a crash reporter could write files); limits that run
  // out end it likewise.
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGPIPE, SIGXCPU,
                        SIGXFSZ}) {
    std::signal(sig, SIG_DFL);
  }
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_UNBLOCK, &all, nullptr);
  setLimit(RLIMIT_CORE, 0);
  setLimit(RLIMIT_FSIZE, 0);
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(limits.timeout).count();
  setLimit(RLIMIT_CPU, static_cast<rlim_t>(seconds + 1));
#ifndef OVALFACE_SANITIZED
  // Sanitizers reserve terabytes of shadow memory up front; a cap would break them.
  if (const std::size_t now = currentAddressSpace(); now > 0) {
    setLimit(RLIMIT_AS, static_cast<rlim_t>(now + limits.memoryBudget));
  }
#endif
  return kOut;
}

void killAndReap(pid_t child) {
  kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Waits for the child to exit until the deadline; true with its status if it did.
bool reapBy(pid_t child, std::chrono::steady_clock::time_point deadline, int& status) {
  for (auto pause = std::chrono::microseconds(200);; pause = std::min(pause * 2, decltype(pause)(20000))) {
    const pid_t reaped = waitpid(child, &status, WNOHANG);
    if (reaped == child) return true;
    if (reaped < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(static_cast<useconds_t>(pause.count()));
  }
}

// Reads until end of file, the deadline or the size cap. False unless end of file.
bool collect(int in, std::string& output, std::size_t maxOutput,
             std::chrono::steady_clock::time_point deadline) {
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{in, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    // One byte more than the cap: the child's end marker.
    if (output.size() + static_cast<std::size_t>(got) > maxOutput + 1) return false;
    output.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, p, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    p += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::optional<std::string> runSandboxed(const std::function<bool(int fd)>& work,
                                        const SandboxLimits& limits) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    close(pipeEnds[0]);
    const int out = confineChild(pipeEnds[1], limits);
    const bool ok = work(out) && writeAll(out, &kDoneMarker, 1);
    // _exit: no atexit handlers or stream flushes of the parent's state.
    _exit(ok ? 0 : 1);
  }

  close(pipeEnds[1]);
  const auto deadline = std::chrono::steady_clock::now() + limits.timeout;
  std::string output;
  const bool complete = collect(pipeEnds[0], output, limits.maxOutput, deadline);
  close(pipeEnds[0]);
  int status = 0;
  if (!complete || !reapBy(child, deadline, status)) {
    killAndReap(child);
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  if (output.empty() || output.back() != kDoneMarker) return std::nullopt;
  output.pop_back();
  return output;
}
