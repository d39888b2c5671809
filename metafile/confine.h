#pragma once
// Confinement of the drawing helper (metafile/helper_main.cpp) once it has
// opened everything it needs: from then on it can compute, use memory, start
// threads and read or write the descriptors it already holds, nothing else.
// Linux only; std only.
#include <chrono>
#include <cstddef>

// Irreversible. A first, looser filter for the start of the helper, while Qt
// and fontconfig read their configuration, plugins and fonts: files may be
// opened for reading only; nothing in the file system may be created, changed
// or removed (so Qt cannot leave a runtime folder behind), and no socket, exec
// or new process is allowed. False when the filter could not be installed.
bool forbidChanges();

struct ConfineLimits {
  std::chrono::seconds cpu{11};                        // processor time, all threads
  std::size_t memoryBudget = std::size_t{1} << 30;    // address space on top of the current one
};

// Irreversible. Limits: no core file, no file may grow (RLIMIT_FSIZE 0), the
// processor time and the extra address space above. Then a system-call filter:
// reading, writing, seeking and closing descriptors already open, memory,
// threads (clone with CLONE_THREAD only), clocks, signals to itself and exit
// are allowed; every other call (opening or creating files, unlink, truncate,
// rename, sockets, exec, fork and clone of processes, ptrace, signals to other
// processes, ...) fails with EPERM without doing anything. False when the filter
// could not be installed; the caller must then stop.
bool confineProcess(const ConfineLimits& limits);
