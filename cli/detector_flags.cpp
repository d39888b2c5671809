/*
 * Turns the detectors' option declarations into command-line options and the values given back
 * into checked detector options. The constructor merges the shared and the family declarations
 * into one list without repeated names and binds each to a Flag. CLI11 fills those Flags at
 * parsing, so given and checked mean something only afterwards, while synopsis can be asked at
 * once. An empty valueName marks a flag without a value throughout.
 */
#include "cli/detector_flags.h"

#include <CLI/CLI.hpp>

#include "cli/usage.h"
#include "face/option_check.h"
#include "face/registry.h"

namespace {

// "hog: ...", "yunet, blazeface: ..." for an option two families declare
// alike, or "yunet: ...; blazeface: ..." when they say different things.
std::string familiesHelp(const std::string& name) {
  // The caller passes a name that some family declares, so there is at least one owner; front()
  // below relies on that.
  std::vector<std::pair<std::string, std::string_view>> owners;  // family, help
  for (const DetectorDeclaration* d : detectorDeclarations())
    if (const OptionDeclaration* o = d->option(name)) owners.emplace_back(std::string(d->name), o->help);
  bool alike = true;
  for (const auto& owner : owners) alike = alike && owner.second == owners.front().second;
  std::string help;
  if (alike) {
    for (const auto& owner : owners) help += (help.empty() ? "" : ", ") + owner.first;
    return help + ": " + std::string(owners.front().second);
  }
  for (const auto& [family, text] : owners) help += (help.empty() ? "" : "; ") + family + ": " + std::string(text);
  return help;
}

}  // namespace

DetectorFlags::DetectorFlags(CLI::App& command, const std::vector<std::string>& except) {
  std::vector<const OptionDeclaration*> options;
  for (const OptionDeclaration& o : sharedOptions()) options.push_back(&o);
  for (const DetectorDeclaration* d : detectorDeclarations())
    for (const OptionDeclaration& o : d->options) {
      // The first declaration of a name wins. Shared options are already in the list, so a
      // family's option of the same name adds nothing, and one that two families declare becomes a
      // single option.
      bool seen = false;
      for (const OptionDeclaration* s : options) seen = seen || s->name == o.name;
      for (const std::string& e : except) seen = seen || e == o.name;
      if (!seen) options.push_back(&o);
    }
  for (const OptionDeclaration* o : options) {
    Flag& f = flags_.emplace_back();
    f.name = std::string(o->name);
    // Tells by address whether the declaration lies in the shared list, which must therefore be
    // contiguous and not empty. A shared option shows its own help, a family's option the help
    // gathered from all its owners.
    const bool shared = &sharedOptions().front() <= o && o <= &sharedOptions().back();
    const std::string help = shared ? std::string(o->help) : familiesHelp(f.name);
    if (o->kind == OptionKind::flag) {
      f.option = command.add_flag("--" + f.name, f.on, help);
    } else {
      f.valueName = std::string(o->valueName);
      f.option = command.add_option("--" + f.name, f.value, help)->type_name(f.valueName);
    }
  }
}

std::string DetectorFlags::synopsis() const {
  std::string text;
  for (const Flag& f : flags_)
    text += (text.empty() ? "[--" : " [--") + f.name + (f.valueName.empty() ? "" : " " + f.valueName) + "]";
  return text;
}

bool DetectorFlags::given(const std::string& name) const {
  for (const Flag& f : flags_)
    if (f.name == name) return f.option->count() != 0;
  return false;
}

DetectorOptions DetectorFlags::checked(const std::vector<std::string>& detectors) const {
  // Names are resolved before any value is looked at, so an unknown detector is reported ahead of
  // a bad option value.
  std::vector<const DetectorDeclaration*> declarations;
  for (const std::string& name : detectors) {
    const DetectorDeclaration* d = findDetectorDeclaration(name);
    if (!d) throw UsageError("Unknown face detector '" + name + "': choose " + detectorChoices());
    declarations.push_back(d);
  }
  std::vector<GivenOption> given;
  // Options left out are not passed on. A flag has no text of its own, so it is handed over as
  // "true".
  for (const Flag& f : flags_)
    if (f.option->count()) given.push_back({f.name, f.valueName.empty() ? "true" : f.value, "--" + f.name});
  try {
    return checkDetectorOptions(declarations, "--detector", given);
  } catch (const OptionError& e) {
    // Rethrown as a usage error, so that a bad value ends with status 2 like other mistakes on the
    // command line.
    throw UsageError(e.what());
  }
}

std::string detectorHelp() {
  const std::vector<const DetectorDeclaration*>& all = detectorDeclarations();
  std::string help = "the face detector: ";
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Three detectors a, b and c read "a (...), b (...) or c (...)": at i = 1 a comma goes in, at
    // i = 2, the last, " or ".
    if (i > 0) help += i + 1 == all.size() ? " or " : ", ";
    help += std::string(all[i]->name) + " (" + std::string(all[i]->description) + ")";
  }
  return help + "; default: " + defaultDetectorRule();
}
