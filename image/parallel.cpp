#include "image/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>

int usableCores() {
  // The cores this process may run on (taskset, a container's cpuset), not
  // every core of the machine: threads beyond them only take turns.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int n = CPU_COUNT(&allowed);
    if (n > 0) return n;
  }
  return std::max(1, int(std::thread::hardware_concurrency()));
}

int threadCount(int requested) {
  return requested > 0 ? requested : usableCores();
}

void runWorkers(int threads, const std::function<void(int, int)>& work, const std::function<void()>& stop) {
  const int wanted = threadCount(threads);
  std::atomic<int> workers{0};  // set once every thread that could start has
  std::mutex failureMutex;
  std::exception_ptr failure;
  const auto run = [&](int worker) {
    try {
      work(worker, workers.load());
    } catch (...) {
      bool first = false;
      {
        std::lock_guard<std::mutex> lock(failureMutex);
        first = !failure;
        if (first) failure = std::current_exception();
      }
      if (first && stop) stop();
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(std::size_t(wanted - 1));
  for (int worker = 1; worker < wanted; ++worker) {
    try {
      helpers.emplace_back([&, worker] {
        // The count is known once the caller has started the others, a few
        // microseconds: a futex sleep here would cost more than the wait.
        while (workers.load(std::memory_order_acquire) == 0) std::this_thread::yield();
        run(worker);
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  workers.store(int(helpers.size()) + 1, std::memory_order_release);
  run(0);
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

void parallelFor(std::int64_t n, int threads, const std::function<void(std::int64_t, std::int64_t)>& work) {
  if (n <= 0) return;
  const std::int64_t parts = std::clamp<std::int64_t>(threadCount(threads), 1, n);
  const auto bound = [&](std::int64_t part) { return n * part / parts; };
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(parts));
  runWorkers(int(parts), [&](int worker, int workers) {
    for (std::int64_t part = worker; part < parts; part += workers) {
      try {
        work(bound(part), bound(part + 1));
      } catch (...) {
        failures[std::size_t(part)] = std::current_exception();
      }
    }
  });
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}
