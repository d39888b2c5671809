#pragma once
// Many pictures in one process: names from the command line and from a list
// (--from FILE, one path per line, - for standard input), worked on by N
// threads, results printed in input order. At most a few results per worker
// wait for printing, so memory stays flat however long the list is.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture_files.h"
#include "image/bitmap.h"
#include "image/user_error.h"

namespace CLI {
class App;
}
class OutputGuard;

// The options every batch command shares.
struct BatchOptions {
  std::vector<std::string> pictures;
  std::string from;   // list file; "-" is standard input; "" none
  int jobs = 1;       // pictures worked on at once; 0 is one per core
  std::string threads;  // --threads: threads inside one picture ("" for the default)
  bool quiet = false;   // --quiet: no progress line
  std::string memoryLimit;  // --memory-limit: the memory budget (picture/budget.h), "" for its default
  // The --threads value: 1 to 1024; when not given, every core for one job
  // at a time and 1 per picture with several jobs. UsageError otherwise.
  int threadsPerPicture() const;
  bool several() const { return pictures.size() > 1 || !from.empty() || anyFolder(pictures); }
  // The progress line is shown: stderr is a terminal and --quiet is not given.
  bool progressShown() const;
};
// PICTURE..., --from, --jobs, --quiet, --memory-limit and, unless `threadsOption` is false (the
// command's work is one thread), --threads.
void addBatchOptions(CLI::App& command, BatchOptions& options, bool threadsOption = true);

// One picture of the batch as a worker sees it.
struct PictureJob {
  std::string name;       // argv's or the list's bytes
  std::size_t number = 0; // 1-based place in the batch
  int width = -1;         // known once the picture is loaded
  int height = -1;
};

// What a picture gives: its stdout text (one JSON line, or nothing); a failure
// is thrown (UserError, std::bad_alloc...) and printed by the batch.
using PictureWork = std::function<std::string(PictureJob&)>;

// A picture whose pixels do not fit in memory; what() is the whole line,
// "Not enough memory for face.bmp (16384 x 16384)" (the size when known).
class NotEnoughMemory : public UserError {
 public:
  explicit NotEnoughMemory(const PictureJob& job);
};

// The job's picture as a working image; job.width and job.height are set.
// Throws the loader's UserError, or NotEnoughMemory when the pixels cannot be
// allocated.
Bitmap loadWorkingImage(PictureJob& job);

// One terminal line on stderr, rewritten as work moves on and shared by the
// workers: "[2/5000] 3.1/s, 26 min left  face.bmp: radius 18" (pictures done
// of the batch, their rate and the time left once known). Shows nothing when
// not shown (stderr is not a terminal, or --quiet).
class Progress {
 public:
  explicit Progress(bool shown);
  bool shown() const { return shown_; }
  void setTotal(std::optional<std::size_t> total) { total_ = total; }
  void start(const PictureJob& job);
  // `detail` follows the picture's name ("radius 18, 40%"); at most ten a second.
  void update(const PictureJob& job, const std::string& detail);
  // A picture of the batch is done (printed).
  void finished();
  // A line of its own on stderr, shown whether or not stderr is a terminal.
  void note(const std::string& line);
  void clear();
  // "[2/5000] 3.1/s, 26 min left" for `done` pictures done after `seconds`, the
  // picture being worked on `number`.
  static std::string counter(std::size_t number, std::optional<std::size_t> total, std::size_t done,
                             double seconds);

 private:
  void show(const PictureJob& job, const std::string& detail, bool force);
  bool shown_;
  std::optional<std::size_t> total_;
  std::mutex mutex_;
  bool dirty_ = false;
  std::size_t done_ = 0;
  std::chrono::steady_clock::time_point begin_;
  std::chrono::steady_clock::time_point lastUpdate_;
};

// Runs the batch; `makeWork` is called once per worker (each may hold its own
// state, such as a detection run). `guard`, when active, vets every picture's
// outputs before any work (UsageError on a clash), then its folders are made.
// Returns the exit status: 0, or 1 when a picture failed. A list that cannot
// be read is a UserError.
int runBatch(const BatchOptions& options, OutputGuard& guard,
             const std::function<PictureWork()>& makeWork, Progress& progress);
