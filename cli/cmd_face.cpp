// detect and outline. Placeholder until the detector lands.
#include "cli/commands.h"

int cmdDetect(const std::vector<std::string>&) { return 1; }
int cmdOutline(const std::vector<std::string>&) { return 1; }
