#include "image/parallel.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>

// A process held to fewer cores (taskset, a container's cpuset) gets that
// many threads by default, not one per core of the machine: more would only
// take turns on the cores it has.
TEST(ThreadCount, DefaultFollowsTheCoresTheProcessMayUse) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(threadCount(kAllCores), CPU_COUNT(&before));
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(threadCount(kAllCores), 1);
  EXPECT_EQ(threadCount(3), 3);  // asked for: as asked
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}

TEST(ParallelFor, EveryIndexOnceForAnyThreadCount) {
  for (int threads : {1, 2, 7}) {
    std::atomic<int> seen[10] = {};
    parallelFor(10, threads, [&](std::int64_t a, std::int64_t b) {
      for (std::int64_t i = a; i < b; ++i) ++seen[i];
    });
    for (const auto& s : seen) EXPECT_EQ(s.load(), 1) << threads;
  }
}
