#include "face/option_check.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>


namespace {

// "a, b or c"
std::string listed(const std::vector<std::string_view>& words, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? std::string(" ") + last + " " : ", ";
    text += words[i];
  }
  return text;
}

std::string figure(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string();
}

void checkRange(const OptionDeclaration& option, double value, const std::string& spelled) {
  if (std::isfinite(option.least) && std::isfinite(option.most) && (value < option.least || value > option.most))
    throw OptionError(spelled + " must be " + (option.what.empty() ? "" : std::string(option.what) + " ") + "from " +
                      figure(option.least) + " to " + figure(option.most));
  if (value < option.least) throw OptionError(spelled + " must be at least " + figure(option.least));
  if (value > option.most) throw OptionError(spelled + " must be at most " + figure(option.most));
}

bool isChoice(const OptionDeclaration& option, const std::string& value) {
  for (std::string_view c : option.choices)
    if (c == value) return true;
  return false;
}

const OptionDeclaration* sharedOption(const std::string& name) {
  for (const OptionDeclaration& o : sharedOptions())
    if (o.name == name) return &o;
  return nullptr;
}

}  // namespace

std::string checkOptionValue(const OptionDeclaration& option, const std::string& value, const std::string& spelled) {
  switch (option.kind) {
    case OptionKind::integer: {
      int number = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
      const bool whole = error == std::errc() && end == value.data() + value.size();
      if (!whole || (number < 0 && option.least >= 0))
        throw OptionError(spelled + " needs a whole number" + (option.least >= 0 ? " of 0 or more" : "") +
                          ", not '" + value + "'");
      checkRange(option, number, spelled);
      return std::to_string(number);
    }
    case OptionKind::number: {
      const char* first = value.data() + (!value.empty() && value.front() == '+' ? 1 : 0);
      double number = 0;
      const auto [end, error] = std::from_chars(first, value.data() + value.size(), number);
      if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(number))
        throw OptionError(spelled + " must be a number, not '" + value + "'");
      checkRange(option, number, spelled);
      return value;
    }
    case OptionKind::choice:
      if (!isChoice(option, value))
        throw OptionError(spelled + " must be " + listed(option.choices, "or") + ", not '" + value + "'");
      return value;
    case OptionKind::flag:
      if (value != "true" && value != "false") throw OptionError(spelled + " takes no value");
      return value;
    case OptionKind::text:
      return value;
    case OptionKind::file: {
      if (isChoice(option, value)) return value;
      std::error_code error;
      if (!value.empty() && std::filesystem::is_regular_file(value, error)) return value;
      std::vector<std::string_view> names = option.choices;
      names.push_back("a file");
      throw OptionError(spelled + " must be " + listed(names, "or") + ", not '" + value + "'");
    }
  }
  return value;
}

OptionValues completeOptionValues(const DetectorDeclaration& detector, const OptionValues& values) {
  OptionValues complete;
  for (const OptionDeclaration& o : detector.options) {
    if (values.has(o.name) && values.text(o.name) != o.defaultValue)
      complete.set(std::string(o.name), checkOptionValue(o, values.text(o.name), std::string(o.name)));
    else
      complete.set(std::string(o.name), o.kind == OptionKind::flag ? "false" : std::string(o.defaultValue));
  }
  return complete;
}

DetectorOptions checkDetectorOptions(const std::vector<const DetectorDeclaration*>& detectors,
                                     const std::vector<const DetectorDeclaration*>& known,
                                     const std::string& detectorSpelled, const std::vector<GivenOption>& given) {
  DetectorOptions options;
  const GivenOption* minSize = nullptr;
  const GivenOption* maxSize = nullptr;
  for (const GivenOption& g : given) {
    if (const OptionDeclaration* shared = sharedOption(g.name)) {
      const std::string value = checkOptionValue(*shared, g.value, g.spelled);
      if (g.name == "min-size") options.minSize = std::stoi(value), minSize = &g;
      if (g.name == "max-size") options.maxSize = std::stoi(value), maxSize = &g;
      if (g.name == "faces") options.maxFaces = std::stoi(value);
      if (g.name == "biggest") options.biggest = value == "true";
      continue;
    }
    // A family's option: checked against the first named detector that
    // declares it; an option no named detector declares is a mistake worth
    // saying, naming the detectors that do.
    const OptionDeclaration* declared = nullptr;
    for (const DetectorDeclaration* d : detectors)
      if ((declared = d->option(g.name))) break;
    if (!declared) {
      std::vector<std::string_view> owners;
      for (const DetectorDeclaration* d : known)
        if (d->option(g.name)) owners.push_back(d->name);
      if (owners.empty()) throw OptionError(g.spelled + " is not an option of any detector");
      throw OptionError(g.spelled + " is an option of " + detectorSpelled + " " + listed(owners, "or"));
    }
    options.values.set(g.name, checkOptionValue(*declared, g.value, g.spelled));
  }
  if (minSize && maxSize && options.maxSize < options.minSize)
    throw OptionError(maxSize->spelled + " must not be below " + minSize->spelled);
  for (const DetectorDeclaration* d : detectors) {
    const OptionValues complete = completeOptionValues(*d, options.values);
    for (const auto& [name, value] : complete.all())
      if (!options.values.has(name)) options.values.set(name, value);
  }
  return options;
}
