#pragma once
// Checks for programming mistakes that would otherwise give a silent wrong
// answer (a row index out of range, a kernel fed more than it can count).
// They stay on in release builds: each guards a whole row or block of work,
// never a single pixel. A failed check prints where it failed and aborts.

[[noreturn]] void contractFailed(const char* condition, const char* file, int line);

#define OVALFACE_EXPECTS(condition) \
  ((condition) ? static_cast<void>(0) : contractFailed(#condition, __FILE__, __LINE__))
