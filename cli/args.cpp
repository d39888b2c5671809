#include <charconv>
#include <cstdio>

#include "cli/commands.h"

Args Args::parse(const std::vector<std::string>& words,
                 const std::vector<std::string>& valued) {
  Args args;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() > 1 && w[0] == '-') {
      bool takesValue = false;
      for (const auto& v : valued) takesValue = takesValue || v == w;
      if (!takesValue) throw UsageError("unknown option " + w);
      if (i + 1 >= words.size()) throw UsageError("option " + w + " needs a value");
      args.options[w] = words[++i];
    } else {
      args.positional.push_back(w);
    }
  }
  return args;
}

std::string Args::get(const std::string& name, const std::string& fallback) const {
  auto it = options.find(name);
  return it == options.end() ? fallback : it->second;
}

int threadsOption(const Args& args) {
  if (!args.has("--threads")) return 0;
  const std::string text = args.get("--threads");
  int threads = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threads);
  if (error != std::errc() || end != text.data() + text.size() || threads < 1 || threads > 1024)
    throw UsageError("--threads needs a whole number from 1 to 1024, not '" + text + "'");
  return threads;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}
