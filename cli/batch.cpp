#include "cli/batch.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <thread>

#include "cli/outputs.h"
#include "cli/text_out.h"
#include "cli/usage.h"
#include "image/parallel.h"
#include "image/user_error.h"
#include "picture/picture.h"

namespace {

struct Item {
  PictureJob job;
};

// Lines of a list file or of standard input, read with getline(3): names are
// bytes, and a million of them are read one at a time. A list can be read
// again from the start; standard input is first copied to a temporary file
// when that is needed.
class ListReader {
 public:
  ListReader(const std::string& from, bool rereadable) : from_(from) {
    if (from != "-") {
      file_ = std::fopen(from.c_str(), "rb");
      if (!file_)
        throw UserError("Cannot open the list " + printable(from) + ": " + std::strerror(errno));
      return;
    }
    if (!rereadable) {
      file_ = stdin;
      return;
    }
    file_ = std::tmpfile();
    if (!file_) throw UserError(std::string("Cannot keep the list: ") + std::strerror(errno));
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
      if (std::fwrite(buffer, 1, n, file_) != n)
        throw UserError(std::string("Cannot keep the list: ") + std::strerror(errno));
    rewind();
  }
  ~ListReader() {
    if (file_ && file_ != stdin) std::fclose(file_);
    std::free(line_);
  }
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

  bool rereadable() const { return file_ != stdin; }
  void rewind() { std::rewind(file_); }
  // The next non-empty line without its end (\n or \r\n).
  bool next(std::string& name) {
    for (;;) {
      const ssize_t length = ::getline(&line_, &capacity_, file_);
      if (length < 0) {
        if (std::ferror(file_)) throw UserError("Cannot read the list " + printable(from_));
        return false;
      }
      name.assign(line_, std::size_t(length));
      if (!name.empty() && name.back() == '\n') name.pop_back();
      if (!name.empty() && name.back() == '\r') name.pop_back();
      if (!name.empty()) return true;
    }
  }

 private:
  std::string from_;
  std::FILE* file_ = nullptr;
  char* line_ = nullptr;
  std::size_t capacity_ = 0;
};

// The command line's pictures, then the list's.
class PictureSource {
 public:
  // With outputs to guard, the list is read once for its inputs and once for
  // the outputs, so every clash is refused (UsageError) before any work.
  // Otherwise a list file is read once ahead only to count it, and standard
  // input streams.
  PictureSource(const BatchOptions& options, OutputGuard& guard) : pictures_(options.pictures) {
    total_ = pictures_.size();
    if (!options.from.empty()) list_ = std::make_unique<ListReader>(options.from, guard.active());
    std::string name;
    if (list_ && list_->rereadable()) {
      while (list_->next(name)) {
        if (guard.active()) guard.addInput(name);
        ++*total_;
      }
      list_->rewind();
    } else if (list_) {
      total_.reset();
    }
    if (!guard.active()) return;
    for (const std::string& picture : pictures_) guard.addInput(picture);
    std::size_t number = 0;
    const auto claim = [&](const std::string& picture) {
      const std::string clash = guard.claimOutputs(picture, ++number);
      if (!clash.empty()) throw UsageError(clash);
    };
    for (const std::string& picture : pictures_) claim(picture);
    if (!list_) return;
    while (list_->next(name)) claim(name);
    list_->rewind();
  }

  std::optional<std::size_t> total() const { return total_; }

  bool next(Item& item) {
    item = Item{};
    item.job.number = ++taken_;
    if (taken_ <= pictures_.size()) {
      item.job.name = pictures_[taken_ - 1];
      return true;
    }
    return list_ && list_->next(item.job.name);
  }

 private:
  const std::vector<std::string>& pictures_;
  std::unique_ptr<ListReader> list_;
  std::optional<std::size_t> total_;
  std::size_t taken_ = 0;
};

// " (W x H)" when the size is known: from the loaded picture, or else from the
// picture's headers (an allocation may fail while the pixels are decoded).
std::string sizeText(const PictureJob& job) {
  int width = job.width, height = job.height;
  if (width < 0 && job.name != "-") {
    try {
      const PictureInfo info = readPictureInfo(std::filesystem::path(job.name));
      width = info.width;
      height = info.height;
    } catch (const std::exception&) {
    }
  }
  if (width < 0) return {};
  return " (" + std::to_string(width) + " x " + std::to_string(height) + ")";
}

struct Outcome {
  std::string out;
  std::string err;  // one line naming the picture, or ""
};

// Runs one picture; every failure becomes its own error line.
Outcome attempt(const PictureWork& work, Item& item, Progress& progress) {
  PictureJob& job = item.job;
  const auto failure = [&](const std::string& message) {
    return Outcome{{}, printable(job.name) + ": " + printable(message) + "\n"};
  };
  progress.start(job);
  try {
    return Outcome{work(job), {}};
  } catch (const NotEnoughMemory& e) {
    return Outcome{{}, printable(e.what()) + "\n"};
  } catch (const std::bad_alloc&) {  // while working on a loaded picture
    return Outcome{{}, printable(NotEnoughMemory(job).what()) + "\n"};
  } catch (const UserError& e) {
    return failure(e.detailed());
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

class Printer {
 public:
  explicit Printer(Progress& progress) : progress_(progress) {}
  void print(const Outcome& outcome) {
    progress_.finished();
    if (!outcome.err.empty()) {
      progress_.clear();
      std::fputs(outcome.err.c_str(), stderr);
      failed_ = true;
    }
    if (!outcome.out.empty()) {
      std::fputs(outcome.out.c_str(), stdout);
      std::fflush(stdout);
    }
  }
  int status() const { return failed_ ? 1 : 0; }

 private:
  Progress& progress_;
  bool failed_ = false;
};

int runInOrder(PictureSource& source, const PictureWork& work, Progress& progress) {
  Printer printer(progress);
  Item item;
  while (source.next(item)) printer.print(attempt(work, item, progress));
  progress.clear();
  return printer.status();
}

// Workers take pictures in order and park their outcomes until the printer
// reaches them; no worker runs more than `window` pictures ahead of it.
int runParallel(PictureSource& source, unsigned jobs,
                const std::function<PictureWork()>& makeWork, Progress& progress) {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::size_t, Outcome> done;
  std::size_t taken = 0, printed = 0;
  const std::size_t window = 2 * std::size_t(jobs);
  unsigned running = jobs;
  bool end = false;
  std::exception_ptr failure;

  const auto worker = [&] {
    PictureWork work;
    try {
      work = makeWork();
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      end = true;
    }
    std::unique_lock lock(mutex);
    while (work) {
      changed.wait(lock, [&] { return end || taken - printed < window; });
      if (end) break;
      Item item;
      try {
        if (!source.next(item)) end = true;
      } catch (...) {
        if (!failure) failure = std::current_exception();
        end = true;
      }
      if (end) break;
      const std::size_t index = taken++;
      lock.unlock();
      Outcome outcome = attempt(work, item, progress);
      lock.lock();
      done.emplace(index, std::move(outcome));
      changed.notify_all();
    }
    --running;
    changed.notify_all();
  };

  std::vector<std::thread> threads;
  for (unsigned i = 0; i < jobs; ++i) threads.emplace_back(worker);
  Printer printer(progress);
  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait(lock, [&] { return done.count(printed) || running == 0; });
    const auto next = done.find(printed);
    if (next == done.end()) break;
    const Outcome outcome = std::move(next->second);
    done.erase(next);
    ++printed;
    changed.notify_all();
    lock.unlock();
    printer.print(outcome);
    lock.lock();
  }
  lock.unlock();
  for (std::thread& thread : threads) thread.join();
  progress.clear();
  if (failure) std::rethrow_exception(failure);
  return printer.status();
}

}  // namespace

void addBatchOptions(CLI::App& command, BatchOptions& options, bool threadsOption) {
  command.add_option("pictures", options.pictures, "the pictures");
  command.add_option("--from", options.from,
                     "reads more pictures from LIST, one per line (- for standard input)")
      ->type_name("LIST");
  command.add_option("--jobs", options.jobs,
                     "works on N pictures at once (0: one per core); the output keeps the input order")
      ->type_name("N");
  if (threadsOption)
    command.add_option("--threads", options.threads,
                       "threads inside one picture, 1 to 1024 (default: every core with one job, 1 with "
                       "several); results do not depend on it")
        ->type_name("N");
  command.add_flag("--quiet", options.quiet,
                   "no progress line (shown on a terminal: pictures done, rate, time left)");
}

bool BatchOptions::progressShown() const { return !quiet && isatty(STDERR_FILENO) != 0; }

NotEnoughMemory::NotEnoughMemory(const PictureJob& job)
    : UserError("Not enough memory for " + printable(job.name) + sizeText(job)) {}

Bitmap loadWorkingImage(PictureJob& job) {
  try {
    Bitmap picture = toBitmap(loadPicture(std::filesystem::path(job.name)));
    job.width = picture.width();
    job.height = picture.height();
    return picture;
  } catch (const std::bad_alloc&) {
    throw NotEnoughMemory(job);
  }
}

int BatchOptions::threadsPerPicture() const {
  if (threads.empty()) return jobs == 1 ? 0 : 1;
  int value = 0;
  const auto [end, error] = std::from_chars(threads.data(), threads.data() + threads.size(), value);
  if (error != std::errc() || end != threads.data() + threads.size() || value < 1 || value > 1024)
    throw UsageError("--threads needs a whole number from 1 to 1024, not '" + printable(threads) + "'");
  return value;
}

Progress::Progress(bool shown) : shown_(shown), begin_(std::chrono::steady_clock::now()) {}

void Progress::start(const PictureJob& job) { show(job, {}, job.number == 1); }

void Progress::update(const PictureJob& job, const std::string& detail) { show(job, detail, false); }

void Progress::finished() {
  std::lock_guard lock(mutex_);
  ++done_;
}

namespace {

std::string minutesAndSeconds(double seconds) {
  const long whole = std::lround(seconds);
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
  return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

}  // namespace

std::string Progress::counter(std::size_t number, std::optional<std::size_t> total, std::size_t done,
                              double seconds) {
  std::string line = "[" + std::to_string(number);
  if (total) line += "/" + std::to_string(*total);
  line += "]";
  if (done == 0 || seconds <= 0) return line;
  const double rate = double(done) / seconds;
  char figure[32];
  std::snprintf(figure, sizeof figure, rate >= 10 ? " %.0f/s" : " %.2g/s", rate);
  line += figure;
  if (total && *total >= done) line += ", " + minutesAndSeconds(double(*total - done) / rate) + " left";
  return line;
}

void Progress::show(const PictureJob& job, const std::string& detail, bool force) {
  if (!shown_) return;
  // A terminal line rewritten ten times a second is enough to follow.
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  if (!force && now - lastUpdate_ < std::chrono::milliseconds(100)) return;
  lastUpdate_ = now;
  std::string line = counter(job.number, total_, done_, std::chrono::duration<double>(now - begin_).count());
  line += (line.back() == ']' ? " " : "  ") + printable(job.name);
  if (!detail.empty()) line += ": " + detail;
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  dirty_ = true;
}

void Progress::note(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (dirty_) std::fputs("\r\033[K", stderr);
  dirty_ = false;
  std::fprintf(stderr, "%s\n", line.c_str());
}

void Progress::clear() {
  if (!shown_) return;
  std::lock_guard lock(mutex_);
  if (dirty_) std::fputs("\r\033[K", stderr);
  dirty_ = false;
}

int runBatch(const BatchOptions& options, OutputGuard& guard,
             const std::function<PictureWork()>& makeWork, Progress& progress) {
  if (options.pictures.empty() && options.from.empty())
    throw UsageError("no picture given (name pictures, or a list with --from)");
  if (options.jobs < 0 || options.jobs > 256)
    throw UsageError("--jobs must be 0 (one per core) to 256");
  BatchOptions named = options;  // a folder stands for its pictures
  named.pictures = withFolderPictures(options.pictures);
  PictureSource source(named, guard);
  guard.prepareFolders();
  progress.setTotal(source.total());
  const unsigned jobs = unsigned(threadCount(options.jobs));
  if (jobs == 1) return runInOrder(source, makeWork(), progress);
  return runParallel(source, jobs, makeWork, progress);
}
