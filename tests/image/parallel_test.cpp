#include "image/parallel.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <stdexcept>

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

TEST(RunWorkers, EachWorkerRunsOnceAndAllSeeTheSameCount) {
  for (int threads : {1, 3}) {
    std::atomic<int> runs[3] = {};
    std::atomic<int> wrongCount{0};
    runWorkers(threads, [&](int worker, int workers) {
      ++runs[worker];
      if (workers != threads) ++wrongCount;
    });
    for (int w = 0; w < 3; ++w) EXPECT_EQ(runs[w].load(), w < threads ? 1 : 0) << threads;
    EXPECT_EQ(wrongCount.load(), 0);
  }
}

// Workers that wait for one another: a failing one calls stop, which lets
// the others end, and its exception comes out of runWorkers.
TEST(RunWorkers, AFailureStopsTheOthersAndIsRethrown) {
  for (int failing : {0, 2}) {
    std::atomic<bool> stopped{false};
    const auto work = [&](int worker, int) {
      if (worker == failing) throw std::runtime_error("worker failed");
      stopped.wait(false);
    };
    const auto stop = [&] {
      stopped = true;
      stopped.notify_all();
    };
    EXPECT_THROW(runWorkers(3, work, stop), std::runtime_error) << failing;
    EXPECT_TRUE(stopped.load());
  }
}
