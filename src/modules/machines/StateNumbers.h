#pragma once
// Readers for the numbers of the machines' state text. A value is read the way the state keys have
// always been read: leading blanks and a sign are accepted, reading stops at the first character that
// does not belong to the number (the rest is ignored), and text that starts with no number, or a
// number outside the result's range, reads as 0. Any thread; no allocation.
#include <cstdint>
#include <string_view>

namespace strumvex
{
// A decimal integer of 32 bits.
int32_t ReadStateInt (std::string_view text);
// A decimal number with an optional fraction and exponent; 0 for what does not fit a finite double.
double ReadStateDouble (std::string_view text);
} // namespace strumvex
