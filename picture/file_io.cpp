#include "picture/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits.h>

#include "image/user_error.h"

namespace fs = std::filesystem;

namespace {

// Writes gather in a buffer of this size; larger ones go straight through.
constexpr std::size_t kBufferBytes = std::size_t(1) << 20;
// Runs of zeros at least this long become holes in a regular file.
constexpr std::size_t kHoleBytes = std::size_t(64) << 10;
constexpr int kMaxSymlinks = 40;

std::string errnoText(int error) { return std::strerror(error); }

// Why a name that opened (or stats) is no picture file to read.
std::string notRegularReason(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

// An output's folder, opened, and its name in it: every later step works in
// that folder by name, so no link swapped in on the way is followed. A symbolic
// link at the name is followed only when the caller owns it and its folder is
// writable by no one else (group and others), so nobody else can have planted
// it or swap it; the folders on the way are the kernel's to judge.
struct OutputSite {
  int folder = -1;      // an O_PATH descriptor
  std::string name;     // the last part of the name
  bool exists = false;
  struct stat st {};    // the file at the name when it exists (never a link)
  ~OutputSite() {
    if (folder >= 0) close(folder);
  }
};

// "" when `site` is found, else why not. A missing folder is reported as
// ENOENT's text with `missingFolder` set.
std::string findOutputSite(fs::path path, OutputSite& site, bool* missingFolder = nullptr) {
  for (int hop = 0; hop <= kMaxSymlinks; ++hop) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    site.name = path.filename().native();
    if (site.name.empty() || site.name == "." || site.name == "..") return "it is a folder";
    if (site.folder >= 0) close(site.folder);
    site.folder = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (site.folder < 0) {
      if (missingFolder) *missingFolder = errno == ENOENT;
      return errnoText(errno);
    }
    site.exists = fstatat(site.folder, site.name.c_str(), &site.st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!site.exists) return errno == ENOENT ? std::string() : errnoText(errno);
    if (!S_ISLNK(site.st.st_mode)) return {};
    struct stat holder;
    if (fstat(site.folder, &holder) != 0) return errnoText(errno);
    if (site.st.st_uid != geteuid()) return "it is a symbolic link of another user";
    if (holder.st_mode & (S_IWGRP | S_IWOTH)) return "it is a symbolic link in a folder others can write to";
    char target[PATH_MAX];
    const ssize_t n = readlinkat(site.folder, site.name.c_str(), target, sizeof target - 1);
    if (n < 0) return errnoText(errno);
    const fs::path next(std::string(target, std::size_t(n)));
    path = next.is_absolute() ? next : folder / next;
  }
  return errnoText(ELOOP);
}

// The name is this process's standard output (/dev/stdout, /proc/self/fd/1)
// and that is no regular file: it is written in place, like "-".
bool isOwnStandardOutput(const fs::path& path) {
  struct stat out, named;
  return fstat(STDOUT_FILENO, &out) == 0 && !S_ISREG(out.st_mode) && stat(path.c_str(), &named) == 0 &&
         named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

// Why an existing file of this kind is no output ("" for a regular file and a
// device, which is written in place).
std::string notOutputReason(mode_t mode) {
  return S_ISREG(mode) || S_ISCHR(mode) ? std::string() : notRegularReason(mode);
}

mode_t currentUmask() {
  mode_t mask = 022;
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned value = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "Umask: %o", &value) == 1) mask = mode_t(value);
    std::fclose(f);
  }
  return mask;
}

}  // namespace

std::string displayPath(const fs::path& path) {
  if (path.empty()) return {};
  std::error_code error;
  fs::path full = fs::absolute(path, error);
  if (error) full = path;
  std::string text = full.lexically_normal().native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string extensionOf(const fs::path& path) {
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string outputName(const fs::path& path) {
  return path == "-" ? "standard output" : displayPath(path);
}

// ---- reading ---------------------------------------------------------------

InputFile::InputFile(const fs::path& path, std::uint64_t maxSize) {
  const auto cannotOpen = [&](const std::string& reason) {
    throw UserError("Cannot open file " + displayPath(path), reason);
  };
  // Look before opening, so a device is not even opened; then check what was
  // opened, since the name may have changed in between.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) cannotOpen(errnoText(errno));
  if (!S_ISREG(st.st_mode)) cannotOpen(notRegularReason(st.st_mode));
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) cannotOpen(errnoText(errno));
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    const std::string reason = notRegularReason(st.st_mode);
    close(fd_);
    fd_ = -1;
    cannotOpen(reason);
  }
  size_ = std::uint64_t(st.st_size);
  if (size_ > maxSize) {
    close(fd_);
    fd_ = -1;
    throw UserError("File " + displayPath(path) + " is too large to be a picture");
  }
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

std::size_t InputFile::readAt(std::uint8_t* to, std::size_t n) const {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd_, to + got, n - got, off_t(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw UserError("Stream read error");
    if (r == 0) break;  // the file shrank: what there is
    got += std::size_t(r);
  }
  return got;
}

std::vector<std::uint8_t> InputFile::readHead(std::size_t n) const {
  std::vector<std::uint8_t> head(std::size_t(std::min<std::uint64_t>(n, size_)));
  head.resize(readAt(head.data(), head.size()));
  return head;
}

FileBytes InputFile::readAll() const {
  FileBytes file;
  file.data.reset(new std::uint8_t[std::size_t(size_)]);  // not cleared: every byte is read over
  file.size = readAt(file.data.get(), std::size_t(size_));
  return file;
}

FileBytes readStandardInput(std::uint64_t maxSize) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t r = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw UserError("Stream read error");
    if (r == 0) break;
    if (bytes.size() + std::size_t(r) > maxSize)
      throw UserError("Standard input is too large to be a picture");
    bytes.insert(bytes.end(), buffer, buffer + r);
  }
  FileBytes file;
  file.data.reset(new std::uint8_t[std::max<std::size_t>(bytes.size(), 1)]);
  std::copy(bytes.begin(), bytes.end(), file.data.get());
  file.size = bytes.size();
  return file;
}

// ---- writing ---------------------------------------------------------------

std::string outputRefusal(const fs::path& path) {
  if (path.empty() || path == "-" || isOwnStandardOutput(path)) return {};
  OutputSite site;
  bool missingFolder = false;
  const std::string problem = findOutputSite(path, site, &missingFolder);
  if (missingFolder) return {};  // made later, or reported when written
  if (!problem.empty()) return problem;
  return site.exists ? notOutputReason(site.st.st_mode) : std::string();
}

OutputFile::OutputFile(const fs::path& path) : shown_(outputName(path)) {
  buffer_.reserve(kBufferBytes);
  if (path.empty()) fail("the file name is empty");
  if (path == "-" || isOwnStandardOutput(path)) {
    fd_ = STDOUT_FILENO;
    ownsFd_ = false;
    inPlace_ = true;
    return;
  }
  OutputSite site;
  if (const std::string problem = findOutputSite(path, site); !problem.empty()) fail(problem);
  if (site.exists) {
    if (const std::string reason = notOutputReason(site.st.st_mode); !reason.empty()) fail(reason);
  }
  if (site.exists && S_ISCHR(site.st.st_mode)) {
    // Opened without waiting (a line that is not ready), then written normally.
    fd_ = openat(site.folder, site.name.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) fail(errnoText(errno));
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISCHR(st.st_mode)) {
      close(fd_);  // swapped meanwhile
      fd_ = -1;
      fail("it changed while it was opened");
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    inPlace_ = true;
    return;
  }
  static std::atomic<unsigned> made{0};
  for (int attempt = 0; fd_ < 0; ++attempt) {
    char unique[40];
    std::snprintf(unique, sizeof unique, ".ovalface-%d-%u", int(getpid()), made++);
    fd_ = openat(site.folder, unique, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) temporary_ = unique;
    else if (errno != EEXIST || attempt == 100) fail(errnoText(errno));
  }
  folder_ = site.folder;
  site.folder = -1;
  name_ = site.name;
  // The new file gets the old one's permissions, or the usual ones for a new file.
  fchmod(fd_, site.exists ? (site.st.st_mode & 07777) : (0666 & ~currentUmask()));
}

OutputFile::~OutputFile() {
  if (fd_ >= 0 && ownsFd_) close(fd_);
  if (!temporary_.empty()) unlinkat(folder_, temporary_.c_str(), 0);
  if (folder_ >= 0) close(folder_);
}

void OutputFile::fail(const std::string& reason) const {
  throw UserError("Cannot write file " + shown_ + ": " + reason);
}

void OutputFile::writeOut(const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd_, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) fail(errnoText(errno));
    if (w == 0) fail("nothing could be written");
    bytes += w;
    n -= std::size_t(w);
    written_ += w;
  }
  endsInHole_ = false;
}

void OutputFile::flush() {
  if (buffer_.empty()) return;
  writeOut(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void OutputFile::write(const void* bytes, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  if (buffer_.size() + n > kBufferBytes) flush();
  if (n >= kBufferBytes) {
    writeOut(p, n);
  } else {
    buffer_.insert(buffer_.end(), p, p + n);
  }
}

void OutputFile::zeros(std::size_t n) {
  if (!inPlace_ && n >= kHoleBytes) {
    flush();
    if (lseek(fd_, off_t(n), SEEK_CUR) < 0) fail(errnoText(errno));
    written_ += off_t(n);
    endsInHole_ = true;
    return;
  }
  while (n > 0) {
    if (buffer_.size() == kBufferBytes) flush();
    const std::size_t k = std::min(n, kBufferBytes - buffer_.size());
    buffer_.resize(buffer_.size() + k, 0);
    n -= k;
  }
}

void OutputFile::commit() {
  flush();
  if (inPlace_) return;
  if (endsInHole_ && ftruncate(fd_, written_) != 0) fail(errnoText(errno));
  if (fdatasync(fd_) != 0) fail(errnoText(errno));
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) fail(errnoText(errno));
  if (renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) fail(errnoText(errno));
  temporary_.clear();
}
