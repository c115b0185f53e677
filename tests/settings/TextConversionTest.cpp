/*
 * Checks the conversion from raw bytes to JUCE text and back to UTF-8. The table sends each input
 * through ToJuceString and then ToUtf8, so it exercises both directions at once and compares the
 * bytes as hex. Valid text must come through unchanged, while malformed sequences and NUL
 * characters become replacement characters. The other tests cover the length limit and strings
 * that were already invalid before ToUtf8 saw them.
 */
#include "settings/TextConversion.h"

#include <gtest/gtest.h>

#include <string>

namespace strumvex
{
using namespace std::string_literals;

namespace
{
// U+FFFD, the Unicode replacement character, as its three UTF-8 bytes.
const std::string fffd = "\xef\xbf\xbd";

// Makes mismatches readable where the bytes would not print: "a\x80" gives "61 80 ". The loop
// takes unsigned chars so that bytes above 127 do not turn into negative numbers.
std::string hex (const std::string& bytes)
{
    std::string out;
    for (const unsigned char c : bytes)
        out += juce::String::toHexString ((int) c).paddedLeft ('0', 2).toStdString() + " ";
    return out;
}

// Bytes in, the text's UTF-8 bytes out, and its length in characters.
TEST (TextConversion, BytesBecomeCheckedText)
{
    struct Case
    {
        const char* why;
        std::string bytes;
        std::string expected;
        int characters;
    };
    // A cut-off but so far valid sequence gives one replacement, as E2 82 does. Where the second
    // byte can never follow the first, each byte gives its own, so E0 80 AF gives three. The s
    // suffix keeps NULs that a plain literal would end at.
    for (const auto& c : std::vector<Case> {
             { "empty", "", "", 0 },
             { "ASCII", "Patch 12 {x}", "Patch 12 {x}", 12 },
             { "two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8", 3 },
             { "the highest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", 1 },
             // clang-format off
             { "lone continuation byte", "a\x80" "b", "a" + fffd + "b", 3 },
             // clang-format on
             { "overlong NUL", "\xc0\x80", fffd + fffd, 2 },
             { "overlong slash in three bytes", "\xe0\x80\xaf", fffd + fffd + fffd, 3 },
             { "truncated at the end", "x\xe2\x82", "x" + fffd, 2 },
             // clang-format off
             { "truncated before ASCII", "\xf0\x9f\x8e" "A", fffd + "A", 2 },
             // clang-format on
             { "surrogate", "\xed\xa0\x80", fffd + fffd + fffd, 3 },
             { "above U+10FFFF", "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd, 4 },
             { "F5 and above", "\xf5\xff", fffd + fffd, 2 },
             { "embedded NUL", "ab\0cd"s, "ab" + fffd + "cd", 5 },
             { "trailing NUL", "ab\0"s, "ab" + fffd, 3 },
             { "the reported name", "\x80" + std::string (100, 'A') + "\0"s, fffd + std::string (100, 'A') + fffd, 102 },
         })
    {
        const auto text = ToJuceString (c.bytes);
        EXPECT_EQ (hex (ToUtf8 (text)), hex (c.expected)) << c.why;
        EXPECT_EQ (text.length(), c.characters) << c.why;
        EXPECT_EQ (ToJuceString (c.bytes.data(), c.bytes.size()), text) << c.why;
    }
}

// The length is the whole story: bytes past it are not read, even when no NUL follows.
TEST (TextConversion, ReadsNoFurtherThanTheLength)
{
    const char bytes[] = { 'a', 'b', '\xe2', '\x82', '\xac' };
    EXPECT_EQ (ToUtf8 (ToJuceString (bytes, 2)), "ab");
    // Four bytes end after two of the three in E2 82 AC, which makes one replacement.
    EXPECT_EQ (ToUtf8 (ToJuceString (bytes, 4)), "ab" + fffd);
    // A null pointer gives empty text even with a length above zero.
    EXPECT_EQ (ToJuceString (nullptr, 3), juce::String());
}

// A juce::String that holds invalid bytes (made without this check) still gives valid UTF-8.
TEST (TextConversion, BackToUtf8IsCheckedToo)
{
    EXPECT_EQ (ToUtf8 (juce::String (juce::CharPointer_UTF8 ("a\xc3\xa9"))), "a\xc3\xa9");
    const char* const bytes = "ok\xff";
    const juce::String invalid (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + 3));
    EXPECT_EQ (ToUtf8 (invalid), "ok" + fffd);
}
} // namespace
} // namespace strumvex
