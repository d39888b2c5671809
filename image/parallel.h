#pragma once
// Splitting work over threads. Every user gives the same result for any
// thread count: the parts are independent and each writes only its own output.
#include <cstdint>
#include <functional>

// A thread count of 0 means every core of the machine.
constexpr int kAllCores = 0;

// The cores this process may run on (its affinity mask; at least 1).
int usableCores();

// The threads to use for `requested`: 0 gives usableCores(), anything else at
// least 1.
int threadCount(int requested);

// Runs work(first, last) over [0, n) cut into at most `threads` contiguous
// parts, the first on the calling thread. An exception thrown by a part is
// rethrown here after every part has ended. A thread that cannot be started
// leaves its part to the calling thread.
void parallelFor(std::int64_t n, int threads,
                 const std::function<void(std::int64_t first, std::int64_t last)>& work);
