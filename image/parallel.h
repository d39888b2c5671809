#pragma once
// Work over threads: one way for every kernel and command to run on several
// cores. A run's workers start together and may wait for one another (a
// scanner for the level it needs, a printer for the next picture's outcome),
// so each has a thread of its own for the run, started for it and joined
// before it returns, never a task queued behind others: a worker of a run
// nested inside another run's worker cannot wait for a thread that never
// comes. Starting a thread costs some 20 us, far below any run that asks
// for more than one.
//
// Every user gives the same result for any thread count: the parts are
// independent, or the calling worker takes their results in a fixed order.
#include <cstdint>
#include <functional>

// A thread count of 0 means every core the process may use.
constexpr int kAllCores = 0;

// The cores this process may run on (its affinity mask; at least 1).
int usableCores();

// The threads to use for `requested`: 0 gives usableCores(), anything else at
// least 1.
int threadCount(int requested);

// Runs work(worker, workers) once for each of up to threadCount(threads)
// workers at the same time: worker 0 on the calling thread, each other on a
// thread of its own. `workers` is how many run, the same for all of them: a
// thread that cannot be started (the system has no more) is left out before
// any worker begins, and the others share what it would have done. When a
// worker throws, `stop` (when given) is called once, on that worker's thread,
// so that the others stop waiting; the first exception is rethrown here
// after every worker has ended.
void runWorkers(int threads, const std::function<void(int worker, int workers)>& work,
                const std::function<void()>& stop = {});

// Runs work(first, last) over [0, n) cut into at most `threads` contiguous
// parts (as many parts whatever threads could be started), the first on the
// calling thread. An exception thrown by a part is rethrown here after every
// part has ended (the first part's that threw).
void parallelFor(std::int64_t n, int threads,
                 const std::function<void(std::int64_t first, std::int64_t last)>& work);
