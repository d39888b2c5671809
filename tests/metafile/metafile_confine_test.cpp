// What a confined process (the drawing helper once it has opened its font) can
// and cannot do, each tried from inside a confined child of this test.
#include "metafile/confine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs `attempt` in a forked child under `confine`; its exit status: 0 when
// the attempt did what it tried, 1 when it was refused, 2 when confinement
// failed; 100 + the signal when a limit killed it.
int inConfinedChild(const std::function<bool()>& attempt,
                    const std::function<bool()>& confine = [] { return confineProcess(ConfineLimits{}); }) {
  const pid_t child = fork();
  if (child == 0) {
    if (!confine()) _exit(2);
    _exit(attempt() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

class Confinement : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ovalface-confine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    existing_ = dir_ + "/existing";
    const int fd = open(existing_.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(write(fd, "data", 4), 4);
    close(fd);
  }
  void TearDown() override {
    unlink((dir_ + "/created").c_str());
    unlink(existing_.c_str());
    rmdir(dir_.c_str());
  }
  off_t existingSize() const {
    struct stat info {};
    return stat(existing_.c_str(), &info) == 0 ? info.st_size : -1;
  }

  std::string dir_;
  std::string existing_;
};

TEST_F(Confinement, ForbiddenActionsFailAndLeaveNoTrace) {
  const std::string created = dir_ + "/created";
  const std::string existing = existing_;
  const int held = open(existing_.c_str(), O_RDWR);  // opened before confinement
  ASSERT_GE(held, 0);
  const struct {
    const char* name;
    std::function<bool()> attempt;
  } cases[] = {
      {"create a file", [&] { return open(created.c_str(), O_WRONLY | O_CREAT, 0600) >= 0; }},
      {"create with creat()", [&] { return creat(created.c_str(), 0600) >= 0; }},
      {"open an existing file to read", [&] { return open(existing.c_str(), O_RDONLY) >= 0; }},
      {"read /etc/shadow", [] { return open("/etc/shadow", O_RDONLY) >= 0; }},
      {"unlink", [&] { return unlink(existing.c_str()) == 0; }},
      {"rename", [&] { return rename(existing.c_str(), created.c_str()) == 0; }},
      {"truncate by name", [&] { return truncate(existing.c_str(), 0) == 0; }},
      {"truncate a held descriptor", [&] { return ftruncate(held, 0) == 0; }},
      {"grow a held file", [&] { return lseek(held, 0, SEEK_END) >= 0 && write(held, "more", 4) == 4; }},
      {"connect to 127.0.0.1", [] {
         const int s = socket(AF_INET, SOCK_STREAM, 0);
         if (s < 0) return false;
         sockaddr_in to{};
         to.sin_family = AF_INET;
         to.sin_port = htons(22);
         to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
         return true;  // having a socket at all is the escape
       }},
      {"fork", [] {
         const pid_t pid = fork();
         if (pid == 0) _exit(0);
         return pid > 0;
       }},
      {"exec", [] {
         char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
         execv("/bin/true", argv);  // /bin/true would exit 0
         return false;
       }},
      {"signal the parent", [] { return kill(getppid(), 0) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int result = inConfinedChild(c.attempt);
    EXPECT_TRUE(result == 1 || result == 100 + SIGXFSZ) << result;
  }
  close(held);
  EXPECT_EQ(access(created.c_str(), F_OK), -1);
  EXPECT_EQ(existingSize(), 4);
}

// The helper's start, before it holds its font: reading only.
TEST_F(Confinement, BeforeTheFullFilterFilesCanBeReadButNotChanged) {
  const std::string created = dir_ + "/created";
  const std::string existing = existing_;
  const auto start = [] { return forbidChanges(); };
  const struct {
    const char* name;
    std::function<bool()> attempt;
    int expected;
  } cases[] = {
      {"read a file", [&] {
         char buffer[4];
         const int fd = open(existing.c_str(), O_RDONLY);
         return fd >= 0 && read(fd, buffer, 4) == 4;
       }, 0},
      {"create a file", [&] { return open(created.c_str(), O_WRONLY | O_CREAT, 0600) >= 0; }, 1},
      {"open to write", [&] { return open(existing.c_str(), O_RDWR) >= 0; }, 1},
      {"make a folder", [&] { return mkdir(created.c_str(), 0700) == 0; }, 1},
      {"unlink", [&] { return unlink(existing.c_str()) == 0; }, 1},
      {"socket", [] { return socket(AF_UNIX, SOCK_STREAM, 0) >= 0; }, 1},
      {"fork", [] {
         const pid_t pid = fork();
         if (pid == 0) _exit(0);
         return pid > 0;
       }, 1},
      {"thread", [] {
         bool ran = false;
         std::thread([&] { ran = true; }).join();
         return ran;
       }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inConfinedChild(c.attempt, start), c.expected);
  }
  EXPECT_EQ(access(created.c_str(), F_OK), -1);
  EXPECT_EQ(existingSize(), 4);
}

TEST_F(Confinement, DrawingWorkStillRuns) {
  const int held = open(existing_.c_str(), O_RDONLY);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int status = inConfinedChild([&] {
    char buffer[4];
    struct stat info {};
    bool threadRan = false;
    std::thread([&] { threadRan = true; }).join();
    std::vector<char> memory(64 << 20, 1);  // well inside the budget
    return read(held, buffer, 4) == 4 && fstat(held, &info) == 0 && info.st_size == 4 &&
           write(pipeEnds[1], "ok", 2) == 2 && threadRan && memory[12345] == 1;
  });
  EXPECT_EQ(status, 0);
  char got[2] = {};
  EXPECT_EQ(read(pipeEnds[0], got, 2), 2);
  EXPECT_EQ(std::string(got, 2), "ok");
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  close(held);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
#define OVALFACE_CHECK_MEMORY 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define OVALFACE_CHECK_MEMORY 1
#endif
#endif

#ifdef OVALFACE_CHECK_MEMORY
TEST_F(Confinement, MemoryBeyondTheBudgetIsRefused) {
  EXPECT_EQ(inConfinedChild([] {
              void* block = std::malloc(std::size_t{3} << 30);
              return block != nullptr;
            }),
            1);
}
#endif

}  // namespace
