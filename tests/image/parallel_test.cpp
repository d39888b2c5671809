#include "image/parallel.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>

#include "tests/support/support.h"

// A process held to fewer cores (taskset, a container's cpuset) gets that
// many threads by default, not one per core of the machine: more would only
// take turns on the cores it has.
TEST(ThreadCount, DefaultFollowsTheCoresTheProcessMayUse) {
  cpu_set_t now;
  ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
  EXPECT_EQ(threadCount(kAllCores), CPU_COUNT(&now));
  {
    const HeldToOneCore one;
    EXPECT_EQ(threadCount(kAllCores), 1);
    EXPECT_EQ(threadCount(3), 3);  // asked for: as asked
  }
  EXPECT_EQ(threadCount(kAllCores), CPU_COUNT(&now));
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
