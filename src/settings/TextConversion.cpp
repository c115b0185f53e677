#include "settings/TextConversion.h"

#include <cstdint>
#include <cstring>

namespace strumvex
{
namespace
{
constexpr char replacement[] = "\xef\xbf\xbd"; // U+FFFD

// The length of the valid sequence at bytes[0] (1 to 4), or the negative length of the maximal
// invalid part there (-1 to -3): what a replacement character stands for. bytes[0] is not ASCII.
int sequenceAt (const uint8_t* bytes, size_t available)
{
    const uint8_t lead = bytes[0];
    int length = 0;
    // The range the second byte must lie in; it is narrower than 80..BF after some leads, which
    // rules out overlong forms, surrogates and code points above U+10FFFF.
    uint8_t low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    }
    else
        return -1; // a continuation byte, C0, C1 or F5..FF: never valid

    for (int i = 1; i < length; ++i)
    {
        if ((size_t) i >= available)
            return -i;
        const uint8_t b = bytes[i];
        const bool inRange = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xbf);
        if (! inRange)
            return -i;
    }
    return length;
}

// The number of leading bytes that are valid UTF-8 without NUL.
size_t validPrefixLength (const uint8_t* bytes, size_t length)
{
    size_t i = 0;
    while (i < length)
    {
        const uint8_t b = bytes[i];
        if (b != 0 && b < 0x80)
        {
            ++i;
            continue;
        }
        if (b == 0)
            return i;
        const int n = sequenceAt (bytes + i, length - i);
        if (n < 0)
            return i;
        i += (size_t) n;
    }
    return length;
}

std::string makeValid (const uint8_t* bytes, size_t length, size_t validPrefix)
{
    std::string out (reinterpret_cast<const char*> (bytes), validPrefix);
    out.reserve (length + 8);
    size_t i = validPrefix;
    while (i < length)
    {
        const uint8_t b = bytes[i];
        if (b == 0)
        {
            out += replacement;
            ++i;
            continue;
        }
        if (b < 0x80)
        {
            out.push_back ((char) b);
            ++i;
            continue;
        }
        const int n = sequenceAt (bytes + i, length - i);
        if (n > 0)
            out.append (reinterpret_cast<const char*> (bytes + i), (size_t) n);
        else
            out += replacement;
        i += (size_t) (n > 0 ? n : -n);
    }
    return out;
}

// Valid UTF-8 without NUL, so juce::String copies exactly these bytes.
juce::String fromValidBytes (const char* bytes, size_t length)
{
    if (length == 0)
        return {};
    return juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + length));
}
} // namespace

juce::String ToJuceString (const char* bytes, size_t length)
{
    if (bytes == nullptr || length == 0)
        return {};
    const auto* data = reinterpret_cast<const uint8_t*> (bytes);
    const size_t valid = validPrefixLength (data, length);
    if (valid == length)
        return fromValidBytes (bytes, length);
    const auto mended = makeValid (data, length, valid);
    return fromValidBytes (mended.data(), mended.size());
}

juce::String ToJuceString (std::string_view bytes)
{
    return ToJuceString (bytes.data(), bytes.size());
}

std::string ToUtf8 (const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    const size_t length = std::strlen (raw);
    const auto* data = reinterpret_cast<const uint8_t*> (raw);
    const size_t valid = validPrefixLength (data, length);
    if (valid == length)
        return std::string (raw, length);
    return makeValid (data, length, valid);
}
} // namespace strumvex
