#include "cli/text_out.h"

#include <cstdint>
#include <cstdio>

#include "image/utf8.h"

namespace {

std::string hexEscape(const char* form, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, form, value);
  return buf;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8Length(text, at);
    const std::uint8_t lead = std::uint8_t(text[at]);
    if (length == 0 || (length == 1 && (lead < 0x20 || lead == 0x7F))) {
      out += hexEscape("\\x%02x", lead);
      ++at;
    } else if (length == 2 && lead == 0xC2 && std::uint8_t(text[at + 1]) < 0xA0) {
      out += hexEscape("\\u%04x", std::uint8_t(text[at + 1]));  // U+0080..U+009F
      at += 2;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string utf8Text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8Length(text, at);
    if (length == 0) {
      out += hexEscape("\\x%02x", std::uint8_t(text[at]));
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string jsonLine(const nlohmann::ordered_json& value) {
  // The writer escapes C0 characters itself; DEL and the C1 characters (C2 80..
  // C2 9F in its valid UTF-8 output) are escaped here.
  const std::string dumped = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(dumped.size());
  for (std::size_t at = 0; at < dumped.size(); ++at) {
    if (std::uint8_t(dumped[at]) == 0xC2 && at + 1 < dumped.size() &&
        std::uint8_t(dumped[at + 1]) >= 0x80 && std::uint8_t(dumped[at + 1]) < 0xA0) {
      out += hexEscape("\\u%04x", std::uint8_t(dumped[++at]));
    } else if (dumped[at] == 0x7F) {
      out += "\\u007f";
    } else {
      out += dumped[at];
    }
  }
  return out;
}

std::string jsonString(std::string_view text) {
  return jsonLine(nlohmann::ordered_json(utf8Text(text)));
}
