#pragma once
// What the command line prints: file names come from outside and may hold
// control characters (an escape sequence would drive the terminal) or bytes
// that are not UTF-8. Everything printed goes through these.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// `text` safe for a terminal: control characters (C0, DEL) and bytes that are
// not UTF-8 become \xHH, C1 control characters \u0080..\u009f; other UTF-8 is kept.
std::string printable(std::string_view text);

// `text` as valid UTF-8 for a JSON string: bytes that are not UTF-8 become the
// four characters \xHH, so the name stays recognisable; valid text is unchanged.
std::string utf8Text(std::string_view text);

// One JSON value on one line, valid JSON whose characters are all safe for a
// terminal (control characters, C1 included, are \u escapes).
std::string jsonLine(const nlohmann::ordered_json& value);

// A JSON string literal of `text` (quotes and escapes included), as jsonLine writes it.
std::string jsonString(std::string_view text);
