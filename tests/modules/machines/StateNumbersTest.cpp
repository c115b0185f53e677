// The integers and decimals of a machine's state text, read from malformed and out-of-range text too.
#include "modules/machines/StateNumbers.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
// Leading blanks and a sign are accepted and reading stops at the first character that doesn't
// fit, so 4.9 gives 4. A number outside 32 bits gives 0 and is not clamped.
TEST (StateNumbers, IntegersReadLikeTheStateKeys)
{
    // The smallest value is written as a subtraction because 2147483648 alone does not fit an int
    // literal.
    const std::pair<const char*, int32_t> cases[] = {
        { "3", 3 },
        { "  -12", -12 },
        { "+7", 7 },
        { "9 apples", 9 },
        { "4.9", 4 },
        { "word", 0 },
        { "", 0 },
        { "-", 0 },
        { "2147483647", 2147483647 },
        { "-2147483648", -2147483647 - 1 },
        { "2147483648", 0 },
        { "-2147483649", 0 },
        { "99999999999999999999", 0 },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (ReadStateInt (text), expected) << '"' << text << '"';
}

// Unlike strtod, the reader gives 0 for nan, inf and hexadecimal text; an overflowing exponent
// gives 0 too.
TEST (StateNumbers, DecimalsReadLikeTheStateKeys)
{
    const std::pair<const char*, double> cases[] = {
        { "0.25", 0.25 },
        { " -1.5e2", -150.0 },
        { "+.5", 0.5 },
        { "3.75 dB", 3.75 },
        { "x1", 0.0 },
        { "nan", 0.0 },
        { "inf", 0.0 },
        { "1e999", 0.0 },
        { "0x10", 0.0 },
        { ".", 0.0 },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_DOUBLE_EQ (ReadStateDouble (text), expected) << '"' << text << '"';
}
} // namespace
} // namespace strumvex
