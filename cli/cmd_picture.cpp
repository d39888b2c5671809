// info and convert. Placeholder until the picture loaders land.
#include "cli/commands.h"

int cmdInfo(const std::vector<std::string>&) { return 1; }
int cmdConvert(const std::vector<std::string>&) { return 1; }
