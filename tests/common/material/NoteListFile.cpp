/*
 * Turns note lists into lines of text and back. Writing uses the shortest digits that read back to
 * the same value, and reading is strict: one bad line rejects the whole list instead of dropping a
 * note. A line is split into views on the text, each view must be a number in full, and the values
 * are copied into the notes, so the result does not depend on the text staying alive.
 */
#include "common/material/NoteListFile.h"

#include "common/TestSupport.h"

#include <charconv>
#include <cmath>

namespace strumvex::test
{
namespace
{
// Without a precision argument std::to_chars gives the shortest form that restores the value,
// whatever the locale; 64 characters hold any int, float or double.
template <typename T>
void append (std::string& out, T value)
{
    char text[64];
    const auto result = std::to_chars (text, text + sizeof text, value);
    out.append (text, result.ptr);
}

template <typename T>
std::optional<T> number (std::string_view token)
{
    T value {};
    const auto result = std::from_chars (token.data(), token.data() + token.size(), value);
    // The whole token has to be used up: "52x" fails, and so does "52.0" where an int is wanted.
    if (result.ec != std::errc() || result.ptr != token.data() + token.size())
        return std::nullopt;
    if constexpr (std::is_floating_point_v<T>)
        if (! std::isfinite (value))
            return std::nullopt;
    return value;
}

std::vector<std::string_view> tokens (std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            out.push_back (line.substr (start, i - start));
    }
    return out;
}

std::optional<PhraseNote> noteOf (const std::vector<std::string_view>& fields)
{
    if (fields.size() < 5)
        return std::nullopt;
    const auto onset = number<double> (fields[0]);
    const auto offset = number<double> (fields[1]);
    const auto note = number<int> (fields[2]);
    const auto velocity = number<float> (fields[3]);
    const auto string = number<int> (fields[4]);
    if (! onset || ! offset || ! note || ! velocity || ! string || *onset < 0.0 || *offset < *onset || *note < 0
        || *note > 127 || *velocity < 0.0f || *velocity > 1.0f || *string < -1)
        return std::nullopt;
    PhraseNote n;
    n.onset = *onset;
    n.offset = *offset;
    n.note = *note;
    n.velocity = *velocity;
    n.string = *string;
    for (std::size_t i = 5; i < fields.size(); ++i)
    {
        const std::size_t colon = fields[i].find (':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        const auto time = number<double> (fields[i].substr (0, colon));
        const auto semitones = number<double> (fields[i].substr (colon + 1));
        // Equal times are allowed and make a jump in pitch: "0.1:0 0.1:2".
        if (! time || ! semitones || *time < 0.0 || (! n.bend.empty() && *time < n.bend.back().time))
            return std::nullopt;
        n.bend.push_back ({ *time, *semitones });
    }
    return n;
}
} // namespace

std::string NoteListFile::format (const std::vector<PhraseNote>& notes)
{
    std::string out = "# onset offset note velocity string [time:semitones ...]\n";
    for (const PhraseNote& n : notes)
    {
        append (out, n.onset);
        out += ' ';
        append (out, n.offset);
        out += ' ';
        append (out, n.note);
        out += ' ';
        append (out, n.velocity);
        out += ' ';
        append (out, n.string);
        for (const BendPoint& p : n.bend)
        {
            out += ' ';
            append (out, p.time);
            out += ':';
            append (out, p.semitones);
        }
        out += '\n';
    }
    return out;
}

// Text without any notes gives an empty list, not a failure.
std::optional<std::vector<PhraseNote>> NoteListFile::parse (std::string_view text)
{
    std::vector<PhraseNote> notes;
    while (! text.empty())
    {
        const std::size_t end = text.find ('\n');
        // On a last line without a newline `end` is npos, and substr then takes all that is left.
        std::string_view line = text.substr (0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr (end + 1);
        // A carriage return left in place would stick to the last field and make its number fail.
        if (! line.empty() && line.back() == '\r')
            line.remove_suffix (1);
        const auto fields = tokens (line);
        // The first field decides, so an indented '#' also starts a comment. After a note's fields
        // a '#' is read as a bend point and rejects the list.
        if (fields.empty() || fields[0].front() == '#')
            continue;
        const auto note = noteOf (fields);
        if (! note)
            return std::nullopt;
        notes.push_back (*note);
    }
    return notes;
}

bool NoteListFile::write (const juce::File& file, const std::vector<PhraseNote>& notes)
{
    const std::string text = format (notes);
    return file.replaceWithData (text.data(), text.size());
}

// A missing file and a malformed one give the same empty result.
std::optional<std::vector<PhraseNote>> NoteListFile::read (const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt;
    return parse (bytesOf (file));
}

} // namespace strumvex::test
