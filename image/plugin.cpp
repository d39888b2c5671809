#include "image/plugin.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "image/user_error.h"

#ifndef OVALFACE_MODULE_DIR_FROM_BINDIR
#define OVALFACE_MODULE_DIR_FROM_BINDIR "../libexec/ovalface"
#endif

namespace {

// Beside every program a build makes, CMake writes this file naming the
// build's module folder; an installed program has none beside it.
constexpr const char* kBuildTreeMarker = "ovalface-build-tree";
// No module of ours comes near this; a larger file is no module.
constexpr off_t kLargestModule = off_t(1) << 30;

// "" when the file or folder `st` describes may be trusted with code: owned by
// root or the caller, and writable by no one else.
std::string untrusted(const struct stat& st) {
  if (st.st_uid != 0 && st.st_uid != geteuid()) return "it belongs to another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "others may write to it";
  return {};
}

// The module folder of the build that made the program, when the program is
// in a build tree: the folder its trusted marker names. Empty otherwise.
std::string buildTreeModules(const std::string& programFolder) {
  const std::string marker = programFolder + kBuildTreeMarker;
  const int fd = open(marker.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  std::string folder;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && untrusted(st).empty() && st.st_size < 4096) {
    char text[4096];
    const ssize_t n = read(fd, text, sizeof text);
    if (n > 0) folder.assign(text, std::size_t(n));
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '/')) folder.pop_back();
    if (!folder.empty() && folder.front() == '/') folder += '/';
    else folder.clear();
  }
  close(fd);
  return folder;
}

// The running program's own ELF header: a module must be of its kind.
const ElfW(Ehdr)& programHeader() {
  static const ElfW(Ehdr) header = [] {
    ElfW(Ehdr) h{};
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      if (pread(fd, &h, sizeof h, 0) != ssize_t(sizeof h)) h = {};
      close(fd);
    }
    return h;
  }();
  return header;
}

// Why the module file open at `fd` cannot be opened safely, or "". Besides who
// may write it, it must be a whole shared object of this machine's kind, every
// loaded part within the file: a module cut short would otherwise be mapped
// past its end and kill the process when touched.
std::string moduleProblem(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (const std::string reason = untrusted(st); !reason.empty()) return reason;
  const auto damaged = [] { return std::string("it is damaged or cut short"); };
  if (st.st_size < off_t(sizeof(ElfW(Ehdr))) || st.st_size > kLargestModule) return damaged();
  const auto size = std::uint64_t(st.st_size);
  ElfW(Ehdr) header;
  if (pread(fd, &header, sizeof header, 0) != ssize_t(sizeof header)) return damaged();
  const ElfW(Ehdr)& self = programHeader();
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != self.e_ident[EI_CLASS] ||
      header.e_ident[EI_DATA] != self.e_ident[EI_DATA] || header.e_type != ET_DYN ||
      header.e_machine != self.e_machine || header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0)
    return damaged();
  if (header.e_phoff > size || std::uint64_t(header.e_phnum) * sizeof(ElfW(Phdr)) > size - header.e_phoff)
    return damaged();
  if (header.e_shnum != 0 &&
      (header.e_shoff > size || std::uint64_t(header.e_shnum) * header.e_shentsize > size - header.e_shoff))
    return damaged();
  std::vector<ElfW(Phdr)> parts(header.e_phnum);
  const std::size_t partBytes = parts.size() * sizeof(ElfW(Phdr));
  if (pread(fd, parts.data(), partBytes, off_t(header.e_phoff)) != ssize_t(partBytes)) return damaged();
  for (const ElfW(Phdr)& part : parts)
    if (part.p_type == PT_LOAD && (part.p_offset > size || part.p_filesz > size - part.p_offset))
      return damaged();
  return {};
}

}  // namespace

namespace {

std::mutex standInMutex;
std::string& standIn() {
  static std::string folder;
  return folder;
}

}  // namespace

void standInForProgramsFolder(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::lock_guard lock(standInMutex);
  standIn() = std::move(folder);
}

std::string thisProgramsFolder() {
  {
    std::lock_guard lock(standInMutex);
    if (!standIn().empty()) return standIn();
  }
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  const std::string self(buffer.data(), std::size_t(n));
  const std::size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

const std::string& moduleFolder() {
  static const std::string folder = [] {
    const std::string program = thisProgramsFolder();
    if (program.empty()) return std::string();
    const std::string built = buildTreeModules(program);
    if (!built.empty()) return built;
    // The program's folder has no links (the kernel gives it resolved).
    return std::filesystem::path(program + OVALFACE_MODULE_DIR_FROM_BINDIR "/").lexically_normal().string();
  }();
  return folder;
}

std::string moduleFolderProblem() {
  const std::string& folder = moduleFolder();
  if (folder.empty()) return "the program's own folder is unknown";
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return "it is not installed";
  if (!S_ISDIR(st.st_mode)) return "it is not installed";
  const std::string reason = untrusted(st);
  return reason.empty() ? std::string() : "its folder " + folder + ": " + reason;
}

void* pluginEntry(const std::string& what, const std::string& fileName, const char* entry) {
  const std::string path = moduleFolder() + fileName;
  const auto cannot = [&](const std::string& shown, const std::string& reason) {
    throw UserError("Cannot load the " + what + " " + shown + ": " + reason);
  };
  if (const std::string problem = moduleFolderProblem(); !problem.empty()) cannot(fileName, problem);
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) cannot(errno == ENOENT ? fileName : path, errno == ENOENT ? "it is not installed" : std::strerror(errno));
  // The file checked is the file opened: the loader is given this descriptor.
  if (const std::string problem = moduleProblem(fd); !problem.empty()) {
    close(fd);
    cannot(path, problem);
  }
  // It stays open as the module does: the loader knows a module by this name,
  // which must not come back for another one.
  void* module = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const std::string failure = dlerror();
    close(fd);
    cannot(path, failure);
  }
  void* found = dlsym(module, entry);
  if (!found) cannot(path, "it is from another version");
  return found;
}

PluginTable::PluginTable(std::string what, std::string fileName, const char* entry, int version)
    : what_(std::move(what)), fileName_(std::move(fileName)), entry_(entry), version_(version) {}

const void* PluginTable::open() {
  std::call_once(once_, [this] {
    try {
      using Entry = const void* (*)();
      const void* table = reinterpret_cast<Entry>(pluginEntry(what_, fileName_, entry_))();
      if (table && *static_cast<const int*>(table) == version_)
        table_ = table;
      else
        failure_ = "Cannot load the " + what_ + " " + fileName_ + ": it is from another version";
    } catch (const UserError& e) {
      failure_ = e.what();
    }
  });
  if (!table_) throw UserError(failure_);
  return table_;
}

void rethrowModuleStatus(int status, const std::string& message, const std::string& reason) {
  switch (status) {
    case 0: return;
    case 1: throw UserError(message, reason);
    case 2: throw std::bad_alloc();
    default: throw std::runtime_error(message);
  }
}
