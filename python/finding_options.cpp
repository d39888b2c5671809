// find's and evaluate's keywords: the detectors' declared options (face/
// declaration.h), each a keyword spelled with '_' for '-' ("min_size"),
// checked by the one checker (face/option_check.h) in the keyword's words.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "face/option_check.h"
#include "face/registry.h"
#include "finding.h"

namespace {

// Turns "min-size" into "min_size". Lookups convert the declared name and compare, so a keyword is
// never turned back into a declared name.
std::string keywordOf(std::string_view name) {
  std::string keyword(name);
  std::replace(keyword.begin(), keyword.end(), '-', '_');
  return keyword;
}

// The declaration of `keyword` among the shared options and every family's; null when none.
const OptionDeclaration* anyDeclaration(const std::string& keyword) {
  // Shared options come first, so one of them wins over a family's option with the same keyword.
  // The result points at the declaration itself, not at a copy.
  for (const OptionDeclaration& o : sharedOptions())
    if (keywordOf(o.name) == keyword) return &o;
  // Searches every family, not just the chosen detectors. An option of another detector is
  // therefore recognised here and left for the checker to judge, while a keyword found nowhere
  // becomes a TypeError.
  for (const DetectorDeclaration* d : detectorDeclarations())
    for (const OptionDeclaration& o : d->options)
      if (keywordOf(o.name) == keyword) return &o;
  return nullptr;
}

const DetectorDeclaration& declarationNamed(const std::string& name) {
  // The reference leads to the registry's own declaration, so detectorChoice can compare addresses
  // to spot a detector named twice.
  const DetectorDeclaration* d = findDetectorDeclaration(name);
  if (!d) throw py::value_error("Unknown face detector '" + name + "': choose " + detectorChoices());
  return *d;
}

// A keyword's value as the checker reads it; None is "not given".
std::optional<std::string> givenText(const OptionDeclaration& o, const std::string& keyword, const py::handle& value) {
  // An empty result keeps the option out of the list given to the checker, as if the keyword had
  // not been written.
  if (value.is_none()) return std::nullopt;
  switch (o.kind) {
    case OptionKind::flag:
      if (!py::isinstance<py::bool_>(value)) throw py::type_error(keyword + " must be True or False");
      // False counts as not given, so a flag can only be switched on; True becomes the text
      // "true".
      if (!value.cast<bool>()) return std::nullopt;
      return std::string("true");
    case OptionKind::integer:
      // bool is a subclass of int in Python and needs its own test, or True would pass as a whole
      // number.
      if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value))
        throw py::type_error(keyword + " must be a whole number, not " + textOf(py::type::of(value).attr("__name__")));
      return textOf(value);
    case OptionKind::number:
      if (!(py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)) || py::isinstance<py::bool_>(value))
        throw py::type_error(keyword + " must be a number, not " + textOf(py::type::of(value).attr("__name__")));
      // Goes through a Python float, whose repr reads back as the same value: 1 becomes "1.0" and
      // 0.25 becomes "0.25".
      return textOf(py::repr(py::float_(py::reinterpret_borrow<py::object>(value))));
    case OptionKind::file:
    case OptionKind::text:
      // A file name or any text: str, bytes or os.PathLike.
      if (!py::isinstance<py::str>(value) && !py::isinstance<py::bytes>(value) && !py::hasattr(value, "__fspath__"))
        throw py::type_error(keyword + " must be a str or a path, not " + textOf(py::type::of(value).attr("__name__")));
      // Text options are encoded the same way as file names, by os.fsencode, so a name that is not
      // valid UTF-8 keeps its bytes.
      return fileName(value);
    case OptionKind::choice:
      // Only the type is tested here; whether the word is one of the declared choices is left to
      // the checker.
      if (!py::isinstance<py::str>(value))
        throw py::type_error(keyword + " must be a str, not " + textOf(py::type::of(value).attr("__name__")));
      return value.cast<std::string>();
  }
  return std::nullopt;
}

// Builds the text under which DetectorPool files a detector, so whatever changes how a detector is
// made must be part of it. Names {a, b} with minSize 20 start as "a,b,", a line break and "20";
// the order of the names counts.
std::string keyOf(const std::vector<std::string>& names, const DetectorOptions& d) {
  std::string key;
  for (const std::string& n : names) key += n + ",";
  key += "\n" + std::to_string(d.minSize) + "\n" + std::to_string(d.maxSize) + "\n" + std::to_string(d.maxFaces) +
         "\n" + std::to_string(d.biggest) + "\n" + std::to_string(d.threads);
  // Name and value are written together, so equal values of two different options cannot be
  // confused.
  for (const auto& [name, value] : d.values.all()) key += "\n" + name + "=" + value;
  return key;
}

// The default detector, chosen as the command line chooses it once per run:
// looking through the models folders costs tens of microseconds, so it is
// chosen again only when the variables that name those folders change.
std::string defaultDetectorName() {
  // Guards the two statics below. The text of the variables is built in a local string before the
  // lock is taken.
  static std::mutex mutex;
  static std::string key, name;
  std::string now;
  for (const char* variable : {"OVALFACE_MODELS", "XDG_DATA_HOME", "HOME"}) {
    const char* value = std::getenv(variable);
    // An unset variable is written as "\x01" to differ from one set to nothing. The closing zero
    // byte cannot occur in a variable's value, so "ab" followed by "c" never looks like "a"
    // followed by "bc".
    now += (value ? std::string(value) : std::string("\x01")) + '\0';
  }
  std::lock_guard lock(mutex);
  // The empty name marks the first call.
  if (name.empty() || now != key) {
    // Set before key: if defaultDetector throws, key still holds the old text and a later call
    // tries again.
    name = defaultDetector().name;
    key = std::move(now);
  }
  return name;
}

}  // namespace

// Turns names into declarations, keywords into texts, has the checker turn the texts into options,
// and derives the pool key last. It reads Python objects throughout, so the GIL must be held.
DetectorChoice detectorChoice(const py::object& detector, const py::dict& options, const char* function) {
  std::vector<std::string> names;
  if (detector.is_none())
    names.push_back(defaultDetectorName());
  else if (py::isinstance<py::str>(detector))
    names.push_back(detector.cast<std::string>());
  else
    for (const py::handle name : detector) names.push_back(name.cast<std::string>());
  // Only an empty iterable can get here; None and a str each give one name. The front() calls
  // below and in runFind rely on this.
  if (names.empty()) throw py::value_error("detectors names no detector");
  std::vector<const DetectorDeclaration*> declarations;
  for (const std::string& name : names) {
    const DetectorDeclaration& d = declarationNamed(name);
    // Compares declarations, not spellings, so two names that lead to the same declaration also
    // count as a repeat.
    if (std::find(declarations.begin(), declarations.end(), &d) != declarations.end())
      throw py::value_error("detectors names " + name + " twice");
    declarations.push_back(&d);
  }
  std::vector<GivenOption> given;
  int threads = 0;
  for (const auto& [key, value] : options) {
    const std::string keyword = key.cast<std::string>();
    // threads is no declared option, so it must be caught before the lookup, which would call it
    // unexpected.
    if (keyword == "threads") {
      // The type tests stand first so that the casts run only on a real int. Values up to 1024
      // also fit the int cast below.
      if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value) || value.cast<long long>() < 0 ||
          value.cast<long long>() > 1024)
        throw py::value_error("threads needs a whole number from 0 (every core) to 1024");
      threads = value.cast<int>();
      continue;
    }
    const OptionDeclaration* o = anyDeclaration(keyword);
    if (!o)
      throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" + keyword + "' (" +
                           names.front() + "'s options: " + optionKeywords(names.front()) + ")");
    // The declared name is what the checker looks up, while the keyword travels along so that its
    // messages use the caller's spelling.
    if (const std::optional<std::string> text = givenText(*o, keyword, value))
      given.push_back({std::string(o->name), *text, keyword});
  }
  DetectorChoice c;
  c.names = names;
  c.options = checkedOptions([&] { return checkDetectorOptions(declarations, "detector", given); });
  // Set after the check, whose result replaces the whole options object, and before keyOf, which
  // reads threads.
  c.options.threads = threads;
  c.key = keyOf(names, c.options);
  return c;
}

std::string optionKeywords(const std::string& detector) {
  std::string list;
  for (const DetectorOptionDoc& o : detectorOptionDocs(detector)) list += (list.empty() ? "" : ", ") + o.keyword;
  return list;
}

// Works from the same declarations that detectorChoice uses, so the documented keywords and the
// accepted ones stay together. An unknown name raises ValueError.
std::vector<DetectorOptionDoc> detectorOptionDocs(const std::string& detector) {
  const DetectorDeclaration& d = declarationNamed(detector);
  std::vector<DetectorOptionDoc> docs;
  const auto add = [&docs](const OptionDeclaration& o) {
    DetectorOptionDoc doc;
    doc.keyword = keywordOf(o.name);
    doc.help = std::string(o.help);
    const std::string fallback(o.defaultValue);
    switch (o.kind) {
      case OptionKind::flag: doc.type = "bool"; doc.fallback = "False"; break;
      case OptionKind::integer: doc.type = "int"; break;
      case OptionKind::number: doc.type = "float"; break;
      case OptionKind::file: doc.type = "str | os.PathLike[str]"; break;
      case OptionKind::text: doc.type = "str | os.PathLike[str]"; break;
      case OptionKind::choice: {
        doc.type = "Literal[";
        // Choices a and b give Literal['a', 'b'].
        for (std::size_t i = 0; i < o.choices.size(); ++i) doc.type += (i ? ", '" : "'") + std::string(o.choices[i]) + "'";
        doc.type += "]";
        break;
      }
    }
    // Flags already have their fallback. For the other kinds an empty default means there is none:
    // the type gains "| None" and the fallback is None.
    if (o.kind != OptionKind::flag) {
      // Text, file and choice defaults are quoted to read as Python strings; integers and numbers
      // stay bare.
      const bool quoted = o.kind != OptionKind::integer && o.kind != OptionKind::number;
      if (fallback.empty()) {
        doc.type += " | None";
        doc.fallback = "None";
      } else {
        doc.fallback = quoted ? "'" + fallback + "'" : fallback;
      }
    }
    // An infinite bound means no limit on that side, and with both infinite the range stays empty.
    if (std::isfinite(o.least) || std::isfinite(o.most)) {
      const auto figure = [](double v) {
        char text[32];
        // Writes the shortest text that reads back as the same double, so 4.0 appears as "4" and
        // 0.5 as "0.5". That takes at most 24 characters, which fit the buffer.
        const auto [end, error] = std::to_chars(text, text + sizeof text, v);
        return error == std::errc() ? std::string(text, end) : std::string();
      };
      doc.range = std::isfinite(o.least) && std::isfinite(o.most) ? figure(o.least) + " to " + figure(o.most)
                  : std::isfinite(o.least)                         ? "at least " + figure(o.least)
                                                                   : "at most " + figure(o.most);
    }
    docs.push_back(std::move(doc));
  };
  for (const OptionDeclaration& o : sharedOptions()) add(o);
  for (const OptionDeclaration& o : d.options) add(o);
  return docs;
}

// Runs while the module is being imported, when addFindFunctions registers find, so the text
// follows the declarations without being kept by hand.
std::string findDoc() {
  std::string doc =
      "find(picture, detector=None, *, progress=None, threads=0, **options) -> list[Face]\n\n"
      "Every face on the picture found by a face detector, best first. detector None is the command\n"
      "line's default (" + defaultDetectorRule() + "), chosen on the first such call and again\n"
      "when OVALFACE_MODELS or XDG_DATA_HOME change. The options are the detector's own, as its\n"
      "declaration gives them (below; None or False: not given). threads=0 uses every core (the\n"
      "faces are the same for any count). progress(fraction, faces), when given, is called now and\n"
      "then on the calling thread; returning False stops the detector, which then gives the faces\n"
      "found so far.\n\nDetectors and their options:\n";
  for (const DetectorDeclaration* d : detectorDeclarations()) {
    doc += "\n" + std::string(d->name) + ": " + std::string(d->description) + "; score: " +
           std::string(d->scoreUnit) + (d->landmarks ? "; gives landmarks" : "") + "\n";
    for (const DetectorOptionDoc& o : detectorOptionDocs(std::string(d->name)))
      // The range where the help does not say it already.
      doc += "    " + o.keyword + ": " + o.type + " = " + o.fallback + "\n        " + o.help +
             (o.range.empty() || o.help.find(o.range) != std::string::npos ? "" : " (" + o.range + ")") + "\n";
  }
  return doc;
}
