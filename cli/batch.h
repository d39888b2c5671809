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
  // The --threads value: 1 to 1024; when not given, every core for one job
  // at a time and 1 per picture with several jobs. UsageError otherwise.
  int threadsPerPicture() const;
  bool several() const { return pictures.size() > 1 || !from.empty() || anyFolder(pictures); }
};
// Without `threadsOption`, the command has no --threads (its work is one thread).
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

// "[2/5] face.bmp: radius 18" on one terminal line, rewritten as work moves on;
// shared by the workers. Shows nothing when stderr is not a terminal.
class Progress {
 public:
  explicit Progress(bool shown) : shown_(shown) {}
  bool shown() const { return shown_; }
  void setTotal(std::optional<std::size_t> total) { total_ = total; }
  void start(const PictureJob& job);
  // `detail` follows the picture's name ("radius 18, 40%"); at most ten a second.
  void update(const PictureJob& job, const std::string& detail);
  // A line of its own on stderr, shown whether or not stderr is a terminal.
  void note(const std::string& line);
  void clear();

 private:
  void show(const PictureJob& job, const std::string& detail);
  bool shown_;
  std::optional<std::size_t> total_;
  std::mutex mutex_;
  bool dirty_ = false;
  std::chrono::steady_clock::time_point lastUpdate_;
};

// Runs the batch; `makeWork` is called once per worker (each may hold its own
// state, such as a detection run). `guard`, when active, vets every picture's
// outputs before any work (UsageError on a clash), then its folders are made.
// Returns the exit status: 0, or 1 when a picture failed. A list that cannot
// be read is a UserError.
int runBatch(const BatchOptions& options, OutputGuard& guard,
             const std::function<PictureWork()>& makeWork, Progress& progress);
