#include "image/plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "image/user_error.h"

std::string thisProgramsFolder() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  const std::string self(buffer.data(), std::size_t(n));
  const std::size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

void* pluginEntry(const std::string& what, const std::string& fileName, const std::string& fromBindir,
                  const std::string& built, const char* entry) {
  const std::string folder = thisProgramsFolder();
  const std::string candidates[] = {folder.empty() ? "" : folder + fileName,
                                    folder.empty() ? "" : folder + fromBindir, built};
  for (const std::string& candidate : candidates) {
    if (candidate.empty() || access(candidate.c_str(), R_OK) != 0) continue;
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) throw UserError("Cannot load the " + what + " " + candidate + ": " + dlerror());
    void* found = dlsym(module, entry);
    if (!found) throw UserError("Cannot load the " + what + " " + candidate + ": it is from another version");
    return found;
  }
  throw UserError("Cannot load the " + what + " " + fileName + ": it is not installed");
}

PluginTable::PluginTable(std::string what, std::string fileName, std::string fromBindir, std::string built,
                         const char* entry, int version)
    : what_(std::move(what)), fileName_(std::move(fileName)), fromBindir_(std::move(fromBindir)),
      built_(std::move(built)), entry_(entry), version_(version) {}

const void* PluginTable::open() {
  std::call_once(once_, [this] {
    try {
      using Entry = const void* (*)();
      const void* table = reinterpret_cast<Entry>(pluginEntry(what_, fileName_, fromBindir_, built_, entry_))();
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
