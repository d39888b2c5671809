#pragma once
// The integer rule of the radius boxes (and of the command line's radii).
#include <cstdint>
#include <string>

// Integer value of a radius box: optional leading blanks, optional sign, then
// decimal digits or up to 8 hex digits after "$", "x", "X", "0x" or "0X";
// nothing may follow; the value must fit 32 bits.
// Throws UserError("'<text>' is not a valid integer value").
std::int32_t radiusFromText(const std::string& text);
