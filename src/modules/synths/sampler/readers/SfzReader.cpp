/*
 * Reduces an SFZ text to one flat list of key and value pairs, then replays that list to build
 * groups and regions. Comments are stripped first, the rest is split into lines, and readLine
 * turns headers and opcodes into pairs, so the opcodes of a region may spread over several lines.
 * SfzReader keeps the current group and region while it walks the pairs and fills in defaults at
 * the end. The file helpers form a chain that other instrument readers use too: InstrumentPathFile
 * checks the path, ReadInstrumentBytes limits the size and ReadInstrumentText decodes.
 */
#include "modules/synths/sampler/readers/SfzReader.h"

#include "settings/TextConversion.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

namespace strumvex
{
namespace
{
using Pair = std::pair<std::string, std::string>;

bool isBlank (char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; }
bool isDigit (char c) { return c >= '0' && c <= '9'; }

std::string withoutComments (std::string_view text)
{
    std::string out;
    out.reserve (text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/')
        {
            while (i < text.size() && text[i] != '\n')
                ++i;
            // The loop's own step skips the line feed, so it is put back by hand; otherwise the
            // next line would be joined to the text before the comment.
            if (i < text.size())
                out += '\n';
            continue;
        }
        out += text[i];
    }
    return out;
}

// Cuts at line ends and tabs outside quotes; the quote marks stay in the text and empty pieces are
// dropped. The results are views into text, so its storage must outlive them, as SfzReader's
// cleaned copy does.
std::vector<std::string_view> splitLines (std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t begin = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '"')
            quoted = ! quoted;
        else if (! quoted && (c == '\r' || c == '\n' || c == '\t'))
        {
            if (i > begin)
                lines.push_back (text.substr (begin, i - begin));
            begin = i + 1;
        }
    }
    if (text.size() > begin)
        lines.push_back (text.substr (begin));
    return lines;
}

std::string lowerCase (std::string_view text)
{
    std::string out (text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return out;
}

// The value that starts at position (right after the "="); position moves to where the next key starts.
std::string readValue (std::string_view line, int32_t& position)
{
    const auto n = (int32_t) line.size();
    const int32_t first = position;
    std::string value;
    // The first character picks one of three forms: a minus or digit starts an integer, a point
    // starts a fraction, and anything else is text.
    if (first < n && (line[(size_t) first] == '-' || isDigit (line[(size_t) first])))
    {
        int32_t i = first;
        const bool negative = line[(size_t) i] == '-';
        if (negative)
            ++i;
        int64_t number = 0;
        constexpr int64_t most = std::numeric_limits<int64_t>::max();
        for (; i < n && isDigit (line[(size_t) i]); ++i)
        {
            const int digit = line[(size_t) i] - '0';
            // Stops at the largest 64-bit value instead of overflowing, which also keeps the
            // negation below in range.
            number = number > (most - digit) / 10 ? most : number * 10 + digit;
        }
        position = i;
        value = std::to_string (negative ? -number : number);
    }
    else if (first < n && line[(size_t) first] == '.')
    {
        int32_t i = first;
        int points = 0;
        while (i < n && (line[(size_t) i] == '.' || isDigit (line[(size_t) i])))
            points += line[(size_t) i++] == '.' ? 1 : 0;
        // One point and its digits read as a number; two points are no number.
        const double number = points == 1
                                  ? std::strtod (("0" + std::string (line.substr ((size_t) first, (size_t) (i - first)))).c_str(), nullptr)
                                  : 0.0;
        position = i;
        char buffer[64];
        // Writes the shortest text that reads back as the same number, so ".50" becomes "0.5".
        const auto result = std::to_chars (buffer, buffer + sizeof (buffer), number);
        value.assign (buffer, result.ptr);
    }
    else
    {
        // A text value may contain spaces, so its end shows only at the next "=". In "Cello A.wav
        // offset=10" the scan stops at that sign and steps back to the last space, which gives
        // "Cello A.wav" and leaves "offset" as the next key.
        int32_t i = first;
        while (i < n && line[(size_t) i] != '<' && line[(size_t) i] != '=' && line[(size_t) i] != '\r'
               && line[(size_t) i] != '\n')
            ++i;
        if (i < n && line[(size_t) i] == '=')
        {
            int32_t space = -1;
            for (int32_t j = i - 1; j > first; --j)
                if (line[(size_t) j] == ' ')
                {
                    space = j;
                    break;
                }
            // With no space in between, all of the text is the next key: "sample=offset=10" gives
            // an empty sample value, and reading resumes at "offset".
            if (space < 0)
                position = first;
            else
            {
                value.assign (line.substr ((size_t) first, (size_t) (space - first)));
                position = space;
            }
        }
        else
        {
            // No further key before a header or the end, so the value takes everything up to
            // there, trailing blanks included.
            value.assign (line.substr ((size_t) first, (size_t) (i - first)));
            position = i;
        }
    }
    // Gives paths written with backslashes the forward slashes used elsewhere.
    std::replace (value.begin(), value.end(), '\\', '/');
    return value;
}

// Alternates between an optional header and the run of opcodes behind it, appending to pairs in
// text order. A word without "=" becomes a key with an empty value.
void readLine (std::string_view line, std::vector<Pair>& pairs)
{
    const auto n = (int32_t) line.size();
    int32_t position = 0;
    for (;;)
    {
        SkipSfzBlanks (line, position);
        if (position < n && line[(size_t) position] == '<')
        {
            // A header that is never closed ends the line; the pairs found before it are kept.
            const auto close = line.find ('>', (size_t) position + 1);
            if (close == std::string_view::npos)
                return;
            // Headers share the list with the opcodes under the key "header", which keeps their
            // order: "<Region>" becomes "header" with "region".
            pairs.emplace_back ("header", lowerCase (line.substr ((size_t) position + 1, close - (size_t) position - 1)));
            position = (int32_t) close + 1;
        }
        for (;;)
        {
            SkipSfzBlanks (line, position);
            const int32_t keyStart = position;
            while (position < n && line[(size_t) position] != '<' && line[(size_t) position] != '='
                   && line[(size_t) position] != '\r' && line[(size_t) position] != '\n')
                ++position;
            std::string key (line.substr ((size_t) keyStart, (size_t) (position - keyStart)));
            if (position < n && line[(size_t) position] == '=')
            {
                ++position;
                auto value = readValue (line, position);
                pairs.emplace_back (std::move (key), std::move (value));
                continue;
            }
            // Blanks are already skipped, so an empty key here means that a "<" or the end of the
            // line comes next. The outer loop handles both.
            if (key.empty())
                break;
            pairs.emplace_back (std::move (key), std::string());
        }
        if (position >= n)
            return;
    }
}

std::string_view trimLeadingBlanks (std::string_view text)
{
    int32_t position = 0;
    SkipSfzBlanks (text, position);
    return text.substr ((size_t) position);
}

// Reads leading digits and stops at the first other character, so a text without digits gives 0.
// The cap of 2^40 at each step keeps the multiplication from overflowing, yet lies above the
// 32-bit limit to which frameOf clamps.
int64_t integerOf (std::string_view text)
{
    text = trimLeadingBlanks (text);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t number = 0;
    for (; i < text.size() && isDigit (text[i]); ++i)
        number = std::min<int64_t> (number * 10 + (text[i] - '0'), int64_t (1) << 40);
    return negative ? -number : number;
}

// Keys and velocities are notes of 0..127; frame positions are never negative.
int32_t noteOf (std::string_view text) { return (int32_t) std::clamp<int64_t> (integerOf (text), 0, 127); }
int32_t frameOf (std::string_view text)
{
    return (int32_t) std::clamp<int64_t> (integerOf (text), 0, std::numeric_limits<int32_t>::max());
}

// Only the beginning of the key is compared, so a key with more text after the name matches too; a
// key shorter than the name does not.
bool startsWith (const std::string& key, std::string_view name) { return key.compare (0, name.size(), name) == 0; }
} // namespace

void SkipSfzBlanks (std::string_view line, int32_t& position)
{
    // A position that is negative or at the end stays as it is, so callers still have to compare
    // it with the length.
    while (position >= 0 && position < (int32_t) line.size() && isBlank (line[(size_t) position]))
        ++position;
}

bool SfzReader (std::string_view text, SampleGroupList& groups)
{
    const auto cleaned = withoutComments (text);
    std::vector<Pair> pairs;
    for (const auto line : splitLines (cleaned))
        readLine (line, pairs);

    SampleGroup* group = nullptr;
    SampleRegion* region = nullptr;
    // Numbering starts at 1 for each text, even when the list already holds groups.
    int counter = 1;
    std::string defaultPath;
    auto newGroup = [&] {
        groups.push_back (SampleGroup { "Group " + std::to_string (counter++), {} });
        // Appending may move the stored groups, so the pointer is taken afresh each time. The
        // region pointer is cleared because it belongs to the previous group; opcodes ahead of the
        // new group's first region are then skipped.
        group = &groups.back();
        region = nullptr;
    };
    for (const auto& [key, value] : pairs)
    {
        if (key == "header")
        {
            if (value == "group")
                newGroup();
            else if (value == "region")
            {
                // A region ahead of any group header gets a group of its own.
                if (group == nullptr)
                    newGroup();
                group->regions.emplace_back();
                region = &group->regions.back();
            }
            continue;
        }
        if (startsWith (key, "group_label"))
        {
            if (group != nullptr)
                group->name = std::string (trimLeadingBlanks (value));
        }
        else if (startsWith (key, "default_path"))
            defaultPath = std::string (trimLeadingBlanks (value));
        else if (region == nullptr)
            continue;
        else if (startsWith (key, "sample"))
            region->samplePath = defaultPath + std::string (trimLeadingBlanks (value));
        else if (startsWith (key, "pitch_keycenter"))
            region->rootKey = noteOf (value);
        else if (startsWith (key, "offset"))
            region->start = frameOf (value);
        else if (startsWith (key, "end"))
            region->end = frameOf (value);
        else if (startsWith (key, "lovel"))
            region->velocityLow = noteOf (value);
        else if (startsWith (key, "hivel"))
            region->velocityHigh = noteOf (value);
        else if (startsWith (key, "loop_start"))
            region->loopStart = frameOf (value);
        else if (startsWith (key, "loop_end"))
            region->loopEnd = frameOf (value);
    }
    for (auto& g : groups)
        for (auto& r : g.regions)
        {
            // Regions without a sample take the last default path of the text.
            if (r.samplePath.empty())
                r.samplePath = defaultPath;
            // Two zeros mean that no velocity range was given, so the region answers to all
            // velocities.
            if (r.velocityLow == 0 && r.velocityHigh == 0)
                r.velocityHigh = 127;
        }
    return true;
}

// Rejects what cannot be a path before JUCE sees it: empty texts, more than 4096 bytes, embedded
// zero bytes and invalid UTF-8. The absolute test comes last because it needs the converted
// string.
std::optional<juce::File> InstrumentPathFile (const std::string& path)
{
    if (path.empty() || path.size() > 4096 || path.find ('\0') != std::string::npos
        || ! juce::CharPointer_UTF8::isValidString (path.data(), (int) path.size()))
        return std::nullopt;
    const auto name = ToJuceString (path.data(), path.size());
    if (! juce::File::isAbsolutePath (name))
        return std::nullopt;
    return juce::File (name);
}

bool ReadInstrumentBytes (const std::string& path, juce::MemoryBlock& bytes, int64_t maxBytes)
{
    const auto found = InstrumentPathFile (path);
    if (! found || ! found->existsAsFile() || found->getSize() > maxBytes)
        return false;
    juce::FileInputStream in (*found);
    if (! in.openedOk() || in.getTotalLength() > maxBytes)
        return false;
    // Asks for one byte more than allowed, so a file that grew after the size checks is noticed:
    // with the default limit, 16777217 bytes read means too large.
    in.readIntoMemoryBlock (bytes, (ssize_t) maxBytes + 1);
    return (int64_t) bytes.getSize() <= maxBytes;
}

std::string ReadInstrumentText (const std::string& path, int64_t maxBytes)
{
    juce::MemoryBlock bytes;
    if (! ReadInstrumentBytes (path, bytes, maxBytes))
        return {};
    const auto* data = static_cast<const uint8_t*> (bytes.getData());
    const auto size = bytes.getSize();
    // The size is tested first, so an empty file is never indexed. These two marks are the UTF-16
    // byte orders, which JUCE decodes.
    if (size >= 2 && ((data[0] == 0xFE && data[1] == 0xFF) || (data[0] == 0xFF && data[1] == 0xFE)))
        return juce::String::createStringFromData (data, (int) size).toStdString();
    // UTF-8 is taken byte for byte, without its byte-order mark.
    const size_t skip = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
    return std::string (reinterpret_cast<const char*> (data) + skip, size - skip);
}

bool ImportSfzInstrument (const std::string& path, SampleGroupList& groups)
{
    // The built-in names look like absolute paths, so they are compared before anything touches
    // the disk.
    if (path == kBuiltInCelloPath)
        return SfzReader (BuiltInCelloText(), groups);
    if (path == kBuiltInBassoonPath)
        return SfzReader (BuiltInBassoonText(), groups);
    return SfzReader (ReadInstrumentText (path), groups);
}
} // namespace strumvex
