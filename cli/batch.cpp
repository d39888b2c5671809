#include "cli/batch.h"

#include <limits.h>
#include <sys/stat.h>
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

#include "cli/outputs.h"
#include "cli/text_out.h"
#include "cli/usage.h"
#include "image/parallel.h"
#include "image/user_error.h"
#include "picture/budget.h"
#include "picture/file_io.h"
#include "picture/picture.h"

namespace {

struct Item {
  PictureJob job;
};

// Lines of a list read once from its start, whatever it is: a file, a pipe,
// a FIFO or standard input. Names are bytes; a line is held only up to the
// longest path the system takes, so a list without line ends costs no memory.
class ListReader {
 public:
  // `shown` names the list in messages; `file` is read from where it is.
  ListReader(std::FILE* file, std::string shown, bool keepCarriageReturns = false)
      : file_(file), shown_(std::move(shown)), keepCarriageReturns_(keepCarriageReturns) {}
  // The next non-empty line without its end (\n, or \r\n). Throws UserError
  // when the list cannot be read or a line is longer than a path can be.
  bool next(std::string& name) {
    for (;;) {
      name.clear();
      bool ended = false;
      int c;
      while ((c = getc_unlocked(file_)) != EOF) {  // one reader at a time
        if (c == '\n') {
          ended = true;
          break;
        }
        if (name.size() == kLongestLine)
          throw UserError("Cannot read the list " + shown_ + ": line " + std::to_string(line_ + 1) +
                          " is longer than a path can be (" + std::to_string(PATH_MAX - 1) + " bytes)");
        name.push_back(char(c));
      }
      if (!ended && std::ferror(file_)) throw UserError("Cannot read the list " + shown_);
      if (!ended && name.empty()) return false;
      ++line_;
      if (!keepCarriageReturns_ && !name.empty() && name.back() == '\r') name.pop_back();
      if (name.size() > std::size_t(PATH_MAX - 1))
        throw UserError("Cannot read the list " + shown_ + ": line " + std::to_string(line_) +
                        " is longer than a path can be (" + std::to_string(PATH_MAX - 1) + " bytes)");
      if (!name.empty()) return true;
    }
  }

 private:
  // A name and the \r of a \r\n end.
  static constexpr std::size_t kLongestLine = PATH_MAX;
  std::FILE* file_;
  std::string shown_;
  bool keepCarriageReturns_;
  std::size_t line_ = 0;
};

// The list given with --from, opened once; "-" is standard input.
class ListFile {
 public:
  explicit ListFile(const std::string& from) : shown_(printable(from)) {
    if (from == "-") {
      file_ = stdin;
    } else {
      file_ = std::fopen(from.c_str(), "rbe");
      if (!file_)
        throw UserError("Cannot open the list " + printable(from) + ": " + std::strerror(errno));
    }
    struct stat st {};
    regular_ = ::fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
  }
  ~ListFile() {
    if (file_ != stdin) std::fclose(file_);
  }
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;

  std::FILE* file() const { return file_; }
  const std::string& shown() const { return shown_; }
  bool regular() const { return regular_; }

 private:
  std::FILE* file_ = nullptr;
  std::string shown_;
  bool regular_ = false;
};

// The list's names, kept in a private temporary file as they are first read,
// for a batch that goes through them more than once; each pass reads the
// names of the first.
class ListCopy {
 public:
  ListCopy() : file_(std::tmpfile()) {
    if (!file_) throw UserError(std::string("Cannot keep the list: ") + std::strerror(errno));
  }
  ~ListCopy() { std::fclose(file_); }
  ListCopy(const ListCopy&) = delete;
  ListCopy& operator=(const ListCopy&) = delete;

  void add(const std::string& name) {
    if (std::fwrite(name.data(), 1, name.size(), file_) != name.size() || std::fputc('\n', file_) == EOF)
      throw UserError(std::string("Cannot keep the list: ") + std::strerror(errno));
  }
  // A reader from the first name; the one before it is done with.
  ListReader& fromTheStart() {
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)
      throw UserError(std::string("Cannot keep the list: ") + std::strerror(errno));
    reader_.emplace(file_, "copy", true);
    return *reader_;
  }

 private:
  std::FILE* file_;
  std::optional<ListReader> reader_;
};

// The command line's pictures, then the list's.
class PictureSource {
 public:
  // With outputs to guard, the list's inputs are all known, and every clash
  // refused (UsageError), before any work; a list that is a file is counted
  // for the progress line first. Both go through a copy of the list, so the
  // list itself is read once and the names worked on are the names checked.
  // Otherwise the list streams.
  PictureSource(const BatchOptions& options, OutputGuard& guard) : pictures_(options.pictures) {
    total_ = pictures_.size();
    if (!options.from.empty()) {
      list_.emplace(options.from);
      reader_ = &listReader_.emplace(list_->file(), list_->shown());
    }
    if (list_ && (guard.active() || (options.progressShown() && list_->regular()))) {
      copy_ = std::make_unique<ListCopy>();
      std::string name;
      while (reader_->next(name)) {
        if (guard.active()) guard.addInput(name);
        copy_->add(name);
        ++*total_;
      }
      reader_ = &copy_->fromTheStart();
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
    if (!copy_) return;
    std::string name;
    while (reader_->next(name)) claim(name);
    reader_ = &copy_->fromTheStart();
  }

  std::optional<std::size_t> total() const { return total_; }

  bool next(Item& item) {
    item = Item{};
    item.job.number = ++taken_;
    if (taken_ <= pictures_.size()) {
      item.job.name = pictures_[taken_ - 1];
      return true;
    }
    return reader_ && reader_->next(item.job.name);
  }

 private:
  const std::vector<std::string>& pictures_;
  std::optional<ListFile> list_;
  std::optional<ListReader> listReader_;
  std::unique_ptr<ListCopy> copy_;
  ListReader* reader_ = nullptr;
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

// The line names the picture first: a message that names it again in full
// (the loader's "Cannot open file /a/b.bmp: reason", "Unknown picture content
// in /a/b.png: ...") leaves the name out.
std::string withoutName(std::string message, const std::string& name) {
  if (name == "-") return message;
  const std::string full = " " + displayPath(std::filesystem::path(name));
  const std::size_t at = message.find(full);
  const std::size_t end = at + full.size();
  if (at == std::string::npos || (end != message.size() && message[end] != ':')) return message;
  // "Unknown picture content in /a/b.png: ..." loses the "in" too.
  const std::size_t from = at >= 3 && message.compare(at - 3, 3, " in") == 0 ? at - 3 : at;
  message.erase(from, end - from);
  return message;
}

// Runs one picture; every failure becomes its own error line.
Outcome attempt(const PictureWork& work, Item& item, Progress& progress) {
  PictureJob& job = item.job;
  const auto failure = [&](const std::string& message) {
    return Outcome{{}, printable(job.name) + ": " + printable(withoutName(message, job.name)) + "\n"};
  };
  progress.start(job);
  try {
    // The picture's memory is held out of the budget all jobs share until it is done.
    const MemoryShare share;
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
// (the calling thread) reaches them; no worker runs more than `window`
// pictures ahead of it.
int runParallel(PictureSource& source, unsigned jobs,
                const std::function<PictureWork()>& makeWork, Progress& progress) {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::size_t, Outcome> done;
  std::size_t taken = 0, printed = 0;
  const std::size_t window = 2 * std::size_t(jobs);
  int ended = 0;  // workers that have ended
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
    ++ended;
    changed.notify_all();
  };

  Printer printer(progress);
  const auto print = [&](int workers) {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return done.count(printed) || ended == workers - 1; });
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
  };
  const auto stop = [&] {
    std::lock_guard lock(mutex);
    end = true;
    changed.notify_all();
  };
  // Worker 0 prints; the others take pictures (all of them in order on this
  // thread when no other could start).
  int inOrder = -1;
  runWorkers(
      int(jobs) + 1,
      [&](int index, int workers) {
        if (workers == 1) inOrder = runInOrder(source, makeWork(), progress);
        else if (index == 0) print(workers);
        else worker();
      },
      stop);
  if (inOrder >= 0) return inOrder;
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
  command.add_option("--memory-limit", options.memoryLimit,
                     "the memory the pictures worked on at once may take, such as 4G or 512M (0: no limit; "
                     "default: 4G or half the machine's memory, or OVALFACE_MEMORY_LIMIT); a picture that "
                     "needs more is refused, one that does not fit beside the other jobs' waits")
      ->type_name("SIZE");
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
  if (!options.memoryLimit.empty()) {
    const std::optional<std::int64_t> limit = parseMemorySize(options.memoryLimit);
    if (!limit)
      throw UsageError("--memory-limit needs a size such as 4G or 512M, not '" + printable(options.memoryLimit) + "'");
    setMemoryLimit(*limit);
  }
  try {
    memoryLimit();  // a wrong OVALFACE_MEMORY_LIMIT is said once, before any work
  } catch (const UserError& e) {
    throw UsageError(e.what());
  }
  BatchOptions named = options;  // a folder stands for its pictures
  named.pictures = withFolderPictures(options.pictures);
  PictureSource source(named, guard);
  guard.prepareFolders();
  progress.setTotal(source.total());
  const unsigned jobs = unsigned(threadCount(options.jobs));
  if (jobs == 1) return runInOrder(source, makeWork(), progress);
  return runParallel(source, jobs, makeWork, progress);
}
