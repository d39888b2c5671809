#include "metafile/sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace {

// A sealed memory file holding `bytes`, positioned at its start; -1 on failure.
int memoryFileOf(std::span<const std::uint8_t> bytes) {
  const int fd = memfd_create("metafile", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (!writeAll(fd, bytes.data(), bytes.size()) || lseek(fd, 0, SEEK_SET) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Spawns `program` with stdin = input, stdout = output, stderr = /dev/null, all
// other descriptors closed, default signal handling, in a new process group.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, int input,
            int output) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&files);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&files, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&files, output, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                            POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  if (posix_spawn(&child, program.c_str(), &files, &attributes, argv.data(), environ) != 0)
    child = -1;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  return child;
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

SandboxRun::SandboxRun(const std::string& program, const std::vector<std::string>& arguments,
                       std::span<const std::uint8_t> input, std::chrono::milliseconds timeout)
    : deadline_(std::chrono::steady_clock::now() + timeout) {
  const int in = memoryFileOf(input);
  int pipeEnds[2];
  if (in < 0) return;
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    close(in);
    return;
  }
  child_ = spawn(program, arguments, in, pipeEnds[1]);
  close(in);
  close(pipeEnds[1]);
  if (child_ > 0) output_ = pipeEnds[0];
  else close(pipeEnds[0]);
}

SandboxRun::~SandboxRun() {
  if (output_ >= 0) close(output_);
  if (child_ > 0) reap();
}

// Killing the group before reaping the leader: while the leader is unreaped its
// group id cannot be taken by anyone else.
void SandboxRun::reap() {
  kill(-child_, SIGKILL);
  while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
}

SandboxRun::Got SandboxRun::readSome(char* at, std::size_t size, std::size_t& got) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    if (output_ < 0 || left.count() <= 0) return Got::Failed;
    pollfd p{output_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Got::Failed;
    const ssize_t n = ::read(output_, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Got::Failed;
    if (n == 0) return Got::End;
    got = static_cast<std::size_t>(n);
    return Got::Data;
  }
}

bool SandboxRun::read(void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    std::size_t got = 0;
    if (readSome(at, size, got) != Got::Data) {
      failed_ = true;
      return false;
    }
    at += got;
    size -= got;
  }
  return true;
}

bool SandboxRun::exitedCleanly() {
  for (auto pause = std::chrono::microseconds(200);;
       pause = std::min(pause * 2, std::chrono::microseconds(20000))) {
    siginfo_t info{};
    // WNOWAIT: the child stays a zombie, so its group id stays reserved for reap().
    if (waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (info.si_pid == child_) return info.si_code == CLD_EXITED && info.si_status == 0;
    if (std::chrono::steady_clock::now() >= deadline_) return false;
    usleep(static_cast<useconds_t>(pause.count()));
  }
}

bool SandboxRun::finish() {
  if (child_ <= 0) return false;
  char extra;
  std::size_t got = 0;
  const bool ended = readSome(&extra, 1, got) == Got::End;
  close(output_);
  output_ = -1;
  const bool clean = ended && !failed_ && exitedCleanly();
  reap();
  return clean;
}
