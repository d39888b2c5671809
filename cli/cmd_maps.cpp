// edges, bw, hsv, crcb. Placeholder until the maps and classifiers land.
#include "cli/commands.h"

int cmdMap(const std::string&, const std::vector<std::string>&) { return 1; }
