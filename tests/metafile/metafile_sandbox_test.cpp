#include "picture/metafile_sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

SandboxLimits limits(std::size_t maxOutput = 1024, int timeoutMs = 10000) {
  SandboxLimits l;
  l.maxOutput = maxOutput;
  l.timeout = std::chrono::milliseconds(timeoutMs);
  return l;
}

bool send(int fd, const std::string& text) { return writeAll(fd, text.data(), text.size()); }

// Everything written to fd 1 and 2 while `run` runs.
std::string capturedOutput(const std::function<void()>& run) {
  char path[] = "/tmp/ovalface-sandbox-XXXXXX";
  const int file = mkstemp(path);
  const int savedOut = dup(1), savedErr = dup(2);
  std::fflush(nullptr);
  dup2(file, 1);
  dup2(file, 2);
  run();
  std::fflush(nullptr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  std::string text;
  char buffer[256];
  lseek(file, 0, SEEK_SET);
  for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
  close(file);
  unlink(path);
  return text;
}

TEST(Sandbox, ReturnsWhatTheChildWrites) {
  const auto out = runSandboxed([](int fd) { return send(fd, "drawn") && send(fd, std::string(70000, 'x')); },
                                limits(1 << 20));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->substr(0, 5), "drawn");
  EXPECT_EQ(out->size(), 70005u);
}

TEST(Sandbox, FailuresOfTheChildGiveNothing) {
  const struct {
    const char* name;
    std::function<bool(int)> work;
  } cases[] = {
      {"work reports failure", [](int fd) { return send(fd, "partial") && false; }},
      {"crash", [](int fd) {
         send(fd, "partial");
         raise(SIGSEGV);
         return true;
       }},
      {"abort", [](int) {
         std::abort();
         return true;
       }},
      {"exit(0) from inside a library", [](int fd) {
         send(fd, "partial");
         std::exit(0);
         return true;
       }},
      {"output over the cap", [](int fd) { return send(fd, std::string(2000, 'x')); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(runSandboxed(c.work, limits(1024)).has_value());
  }
}

// No child is left running or unreaped.
void expectNoChildLeft() {
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(Sandbox, HangingChildIsKilledAtTheDeadline) {
  const auto out = runSandboxed(
      [](int fd) {
        send(fd, "started");
        for (;;) pause();
        return true;
      },
      limits(1024, 300));
  EXPECT_FALSE(out.has_value());
  expectNoChildLeft();
}

TEST(Sandbox, ChildThatClosesItsOutputAndHangsIsKilled) {
  const auto out = runSandboxed(
      [](int fd) {
        close(fd);
        for (;;) pause();
        return true;
      },
      limits(1024, 300));
  EXPECT_FALSE(out.has_value());
  expectNoChildLeft();
}

TEST(Sandbox, ChildPrintsNothing) {
  const std::string printed = capturedOutput([] {
    const auto out = runSandboxed(
        [](int fd) {
          std::printf("to stdout\n");
          std::fprintf(stderr, "to stderr\n");
          std::fflush(nullptr);
          (void)!write(2, "raw\n", 4);
          return send(fd, "ok");
        },
        limits());
    EXPECT_EQ(out.value_or(""), "ok");
  });
  EXPECT_EQ(printed, "");
}

TEST(Sandbox, ChildCannotWriteFiles) {
  char dir[] = "/tmp/ovalface-sandbox-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/written";
  const auto out = runSandboxed(
      [&](int fd) {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool wrote = file >= 0 && write(file, "data", 4) == 4;
        return send(fd, wrote ? "wrote" : "refused");
      },
      limits());
  struct stat info {};
  const bool exists = stat(path.c_str(), &info) == 0;
  EXPECT_TRUE(!exists || info.st_size == 0);
  EXPECT_NE(out.value_or(""), "wrote");
  unlink(path.c_str());
  rmdir(dir);
}

TEST(Sandbox, ChildCannotUseTheParentsDescriptors) {
  int parentPipe[2];
  ASSERT_EQ(pipe(parentPipe), 0);
  const auto out = runSandboxed(
      [&](int fd) {
        const bool wrote = write(parentPipe[1], "x", 1) == 1;
        return send(fd, wrote ? "wrote" : "closed");
      },
      limits());
  EXPECT_EQ(out.value_or(""), "closed");
  close(parentPipe[0]);
  close(parentPipe[1]);
}

}  // namespace
