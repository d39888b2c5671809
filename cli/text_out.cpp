#include "cli/text_out.h"

#include <cstdint>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at text[at], or 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF are not valid).
std::size_t utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return std::uint8_t(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead == 0xE0) length = 3, low = 0xA0;
  else if (lead >= 0xE1 && lead <= 0xEF) length = 3, high = lead == 0xED ? 0x9F : 0xBF;
  else if (lead == 0xF0) length = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
  else if (lead == 0xF4) length = 4, high = 0x8F;
  else return 0;
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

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
