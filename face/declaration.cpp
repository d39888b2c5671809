#include "face/declaration.h"


const OptionDeclaration* DetectorDeclaration::option(std::string_view optionName) const {
  for (const OptionDeclaration& o : options)
    if (o.name == optionName) return &o;
  return nullptr;
}

const std::vector<OptionDeclaration>& sharedOptions() {
  static const std::vector<OptionDeclaration> options{
      {.name = "min-size", .kind = OptionKind::integer, .valueName = "PX", .least = 4,
       .help = "smallest face half-width to find, pixels (at least 4; default: the detector's)"},
      {.name = "max-size", .kind = OptionKind::integer, .valueName = "PX", .least = 1,
       .help = "largest face half-width to find, pixels (default: no bound)"},
      {.name = "faces", .kind = OptionKind::integer, .valueName = "N", .defaultValue = "0", .least = 0,
       .help = "keeps the N best faces of each picture (0, the default: all)"},
      {.name = "biggest", .kind = OptionKind::flag, .help = "keeps only the largest face of each picture"},
  };
  return options;
}
