// The runner of the drawing helper, tried with small shell programs in its place.
#include "metafile/sandbox.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

SandboxRun shell(const std::string& script, const std::string& input = "",
                 std::chrono::milliseconds timeout = 10s) {
  return SandboxRun("/bin/sh", {"-c", script}, bytesOf(input), timeout);
}

std::string readExactly(SandboxRun& run, std::size_t size) {
  std::string out(size, '\0');
  return run.read(out.data(), size) ? out : std::string();
}

// No child is left running or unreaped.
void expectNoChildLeft() {
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Running, not a zombie waiting for whoever inherited it.
bool processRuns(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidField, name, state;
  return stat >> pidField >> name >> state && state != "Z";
}

TEST(Sandbox, GivesTheInputOnStandardInputAndReadsTheOutput) {
  const std::string input(200000, 'x');
  SandboxRun run = shell("printf drawn; cat", input);
  ASSERT_TRUE(run.started());
  EXPECT_EQ(readExactly(run, 5), "drawn");
  EXPECT_EQ(readExactly(run, input.size()), input);
  EXPECT_TRUE(run.finish());
  expectNoChildLeft();
}

TEST(Sandbox, FailuresOfTheProgramFailTheRun) {
  const struct {
    const char* name;
    const char* script;
  } cases[] = {
      {"exit status", "printf ab; exit 3"},
      {"crash", "printf ab; kill -SEGV $$"},
      {"output past what was expected", "printf abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxRun run = shell(c.script);
    EXPECT_EQ(readExactly(run, 2), "ab");
    EXPECT_FALSE(run.finish());
  }
  SandboxRun cutShort = shell("printf a");
  EXPECT_EQ(readExactly(cutShort, 2), "");
  EXPECT_FALSE(cutShort.finish());
  expectNoChildLeft();
}

TEST(Sandbox, MissingProgramDoesNotStart) {
  SandboxRun run("/nonexistent/ovalface-metafile", {}, {}, 1s);
  EXPECT_FALSE(run.started());
  EXPECT_FALSE(run.finish());
}

TEST(Sandbox, HangingProgramAndWhatItStartedAreKilledAtTheDeadline) {
  char pidFile[] = "/tmp/ovalface-sandbox-XXXXXX";
  close(mkstemp(pidFile));
  const auto start = std::chrono::steady_clock::now();
  {
    // The grandchild leaves the shell's job control but stays in its group.
    SandboxRun run = shell(std::string("sleep 100 & echo $! >") + pidFile + "; printf x; exec sleep 100",
                           "", 300ms);
    EXPECT_EQ(readExactly(run, 1), "x");
    EXPECT_FALSE(run.finish());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  pid_t grandchild = 0;
  std::ifstream(pidFile) >> grandchild;
  unlink(pidFile);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(processRuns(getpid()));
  for (int i = 0; i < 100 && processRuns(grandchild); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(processRuns(grandchild));
  expectNoChildLeft();
}

TEST(Sandbox, ProgramThatClosesItsOutputAndHangsIsKilled) {
  SandboxRun run = shell("exec >&-; exec sleep 100", "", 300ms);
  EXPECT_FALSE(run.finish());
  expectNoChildLeft();
}

TEST(Sandbox, ProgramGetsOnlyItsThreeDescriptorsWithErrorsToNull) {
  int parentPipe[2];
  ASSERT_EQ(pipe(parentPipe), 0);  // not close-on-exec: it would leak without the runner's care
  SandboxRun run = shell("readlink /proc/self/fd/2; ls /proc/self/fd | tr '\\n' ' '");
  std::string listed;
  char c;
  while (run.read(&c, 1)) listed += c;
  EXPECT_EQ(listed, "/dev/null\n0 1 2 3 ");  // 3: the folder ls reads
  close(parentPipe[0]);
  close(parentPipe[1]);
}

}  // namespace
