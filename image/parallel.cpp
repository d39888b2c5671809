#include "image/parallel.h"

#include <algorithm>
#include <exception>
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

void parallelFor(std::int64_t n, int threads,
                 const std::function<void(std::int64_t, std::int64_t)>& work) {
  if (n <= 0) return;
  const std::int64_t parts = std::clamp<std::int64_t>(threadCount(threads), 1, n);
  const auto bound = [&](std::int64_t part) { return n * part / parts; };
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(parts));
  const auto run = [&](std::int64_t part) {
    try {
      work(bound(part), bound(part + 1));
    } catch (...) {
      failures[std::size_t(part)] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  std::vector<std::int64_t> leftOver;
  for (std::int64_t part = 1; part < parts; ++part) {
    try {
      helpers.emplace_back(run, part);
    } catch (const std::system_error&) {
      leftOver.push_back(part);
    }
  }
  run(0);
  for (std::int64_t part : leftOver) run(part);
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}
