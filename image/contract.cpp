#include "image/contract.h"

#include <cstdio>
#include <cstdlib>

void contractFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: expected %s\n", file, line, condition);
  std::abort();
}
