/*
 * Turns state text into numbers: afterSign strips leading blanks and one sign, and each reader
 * then parses the unsigned rest and applies the sign itself.
 */
#include "modules/machines/StateNumbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace strumvex
{
namespace
{
// Skips blanks and reads a sign; returns the rest and whether it was negative.
std::string_view afterSign (std::string_view text, bool& negative)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        negative = text[i] == '-';
        ++i;
    }
    return text.substr (i);
}
} // namespace

int32_t ReadStateInt (std::string_view text)
{
    bool negative = false;
    const std::string_view digits = afterSign (text, negative);
    int64_t value = 0;
    size_t i = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i)
    {
        value = value * 10 + (digits[i] - '0');
        // Stopping here keeps the 64-bit value from overflowing on long digit runs. The limit is
        // one above the 32-bit maximum so that -2147483648 still reads; a positive 2147483648 gets
        // through and is turned into 0 by the range test below.
        if (value > (int64_t) std::numeric_limits<int32_t>::max() + 1)
            return 0;
    }
    if (i == 0)
        return 0;
    if (negative)
        value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return 0;
    return (int32_t) value;
}

double ReadStateDouble (std::string_view text)
{
    bool negative = false;
    const std::string_view rest = afterSign (text, negative);
    // Only plain decimal notation: no "inf", "nan" or hexadecimal forms.
    if (rest.empty() || ! ((rest[0] >= '0' && rest[0] <= '9') || rest[0] == '.'))
        return 0.0;
    double value = 0.0;
    // from_chars ignores the locale and stops at the first character that does not fit, so 1.5abc
    // gives 1.5; a lone point fails and gives 0.
    const auto result = std::from_chars (rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    if (result.ec != std::errc() || ! std::isfinite (value))
        return 0.0;
    return negative ? -value : value;
}
} // namespace strumvex
