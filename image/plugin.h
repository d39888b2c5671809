#pragma once
// Parts of a program that need heavy libraries (Qt Gui for icons and metafiles,
// Qt Charts for ROC pictures) live in small modules opened on first use, so a
// process that never needs them never loads those libraries.
#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "image/user_error.h"

// The running program's folder, with a trailing slash; empty when unknown.
// A library loaded by another program (the Python module) names, with
// standInForProgramsFolder, the folder that stands for a program of the
// installation's bin/, so modules and helpers are found from where the library
// itself lies.
std::string thisProgramsFolder();
void standInForProgramsFolder(std::string folder);

// The one folder modules and helper programs come from, with a trailing slash:
// the installation's own (libexec/ovalface beside the program's bin/), or, for
// a program in a build tree, the build's (named by the marker file
// ovalface-build-tree that the build writes beside each of its programs; an
// installed program has none). Never a path compiled into the program.
const std::string& moduleFolder();
// "" when moduleFolder() exists and is writable by no one but root or the
// caller; else why not ("it is not installed"...).
std::string moduleFolderProblem();

// Opens the module `fileName` in moduleFolder() and returns its entry point
// `entry`. Never unloaded. Before the loader sees it, the file must be a
// regular file of root or the caller that no one else may write, and a whole
// shared object of this machine's kind (a damaged or cut-short file is refused
// rather than mapped). Throws UserError("Cannot load the <what> <path>:
// <reason>") otherwise, or when the entry is missing.
void* pluginEntry(const std::string& what, const std::string& fileName, const char* entry);

// A module whose entry takes no arguments and gives a table of functions whose
// first member is `int version`. Kept in a function-local static by its one
// user: the module is opened on the first table() call (once, whichever thread
// comes first); a table of another version is refused as "it is from another
// version". Every later call gives the same table or throws the same UserError.
class PluginTable {
 public:
  PluginTable(std::string what, std::string fileName, const char* entry, int version);
  template <class Table>
  const Table& table() {
    return *static_cast<const Table*>(open());
  }

 private:
  const void* open();

  std::string what_, fileName_;
  const char* entry_;
  int version_;
  std::once_flag once_;
  const void* table_ = nullptr;
  std::string failure_;
};

// No exception may cross a module's C entry, so an entry runs its work through
// moduleCall, which returns a status (0 done, 1 UserError with its message and
// reason, 2 out of memory, 3 any other failure with its message), and the
// caller turns the status back into the same exception with rethrowModuleStatus.
template <class Work>
int moduleCall(const Work& work, std::string* message, std::string* reason = nullptr) {
  try {
    work();
    return 0;
  } catch (const UserError& e) {
    *message = e.what();
    if (reason) *reason = e.reason();
    return 1;
  } catch (const std::bad_alloc&) {
    return 2;
  } catch (const std::exception& e) {
    *message = e.what();
    return 3;
  }
}
void rethrowModuleStatus(int status, const std::string& message, const std::string& reason = {});
