/*
 * Turns the text of scale and keyboard mapping files into records, raising TuningError when the
 * text does not fit. Both stream parsers pull lines from ReadLineAnyEnding, move through a small
 * set of states, and check at the end that the promised number of entries arrived. The file
 * readers add only opening the file and naming the record, and the built-in scale goes through the
 * same parser as a file. A record is a local value until it is returned, so a raise loses it
 * whole.
 */
#include "modules/machines/tunings/TuningFiles.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>

namespace strumvex::Tunings
{
namespace
{
// Decimal integer at the start of text: blanks skipped, an optional sign, digits up to the first other
// character; 0 when there are none; saturated at the ends of the 64-bit range.
int64_t readInt64 (const char* text)
{
    return (int64_t) std::strtoll (text, nullptr, 10); // saturates at the ends of its range
}

int32_t readInt32 (const char* text)
{
    // Goes through 64 bits so that the range is tested before narrowing: 3000000000 is read whole
    // and comes back as 2147483647.
    const int64_t value = readInt64 (text);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return (int32_t) value;
}

std::string invalidTone (const std::string& line, int32_t lineNumber)
{
    std::string message = "Invalid tone in SCL file.";
    if (lineNumber >= 0)
        message += "Line " + std::to_string (lineNumber) + ".";
    return message + " Line is '" + line + "'.";
}

// Indexed by the state of ParseKbmStream, 0 to 6, so the order must follow its cases. Input that
// ends after two values stops in state 2 and is reported with "last midi note."
const char* const kKbmStateNames[7] = { "map size.", "first midi note.", "last midi note.",
                                        "scale zero note.", "scale reference note.", "scale reference frequency.",
                                        "scale degree." };

// The default scale's text, parsed by ParseSclStream like any file.
const char kEqualTemperament12Text[] =
    "! 12 Tone Equal Temperament.scl\n!\n12 Tone Equal Temperament | ED2-12 - Equal division of harmonic 2 into 12 parts\n"
    " 12\n!\n 100.00000\n 200.00000\n 300.00000\n 400.00000\n 500.00000\n 600.00000\n 700.00000\n 800.00000\n"
    " 900.00000\n 1000.00000\n 1100.00000\n 2/1\n";
} // namespace

// The member defaults are set before this body runs. The text lists them in the order
// ParseKbmStream reads them, and with mapSize 0 no key lines follow.
KeyMapping::KeyMapping()
{
    std::ostringstream text;
    text.imbue (std::locale::classic());
    text << "! Default KBM file\n"
         << mapSize << "\n"
         << firstMidiNote << "\n"
         << lastMidiNote << "\n"
         << middleNote << "\n"
         << tuningConstantNote
         << "\n"
         << tuningFrequency << "\n"
         << octaveDegrees << "\n";
    rawText = text.str();
}

std::istream& ReadLineAnyEnding (std::istream& stream, std::string& line)
{
    line.clear();
    // The argument true keeps the sentry from skipping white space, which would swallow leading
    // blanks and empty lines.
    std::istream::sentry guard (stream, true);
    if (! guard)
        return stream;
    std::streambuf* buffer = stream.rdbuf();
    for (;;)
    {
        const int c = buffer->sbumpc();
        if (c == std::streambuf::traits_type::eof())
        {
            // Text before the end is still a line, so only eofbit is set and a loop on the stream
            // runs once more; the next call then fails at the sentry. Without text, failbit ends
            // the loop at once.
            stream.setstate (line.empty() ? std::ios::eofbit | std::ios::failbit : std::ios::eofbit);
            return stream;
        }
        if (c == '\n')
            return stream;
        if (c == '\r')
        {
            // Peeks before taking, so a lone CR does not cost the next line its first character,
            // and CR LF does not yield an extra empty line.
            if (buffer->sgetc() == '\n')
                buffer->sbumpc();
            return stream;
        }
        line.push_back ((char) c);
    }
}

double ParseNumberC (const char* text)
{
    std::istringstream stream (text);
    stream.imbue (std::locale::classic());
    double value = 0.0;
    if (! (stream >> value) || ! std::isfinite (value))
        return 0.0;
    return value;
}

TuningTone ParseTone (const std::string& line, int32_t lineNumber)
{
    TuningTone tone;
    tone.text = line;
    tone.lineNumber = lineNumber;
    // The '.' is tested first, so a line with both '.' and '/' is read as cents. "701.955" gives a
    // value of about 1.585.
    if (line.find ('.') != std::string::npos)
    {
        tone.kind = TuningTone::kindCents;
        tone.cents = ParseNumberC (line.c_str());
        tone.value = tone.cents / 1200.0 + 1.0;
        return tone;
    }

    tone.kind = TuningTone::kindRatio;
    const auto slash = line.find ('/');
    if (slash != std::string::npos)
    {
        tone.ratioNumerator = readInt64 (line.substr (0, slash).c_str());
        tone.ratioDenominator = readInt64 (line.substr (slash + 1).c_str());
    }
    else
    {
        tone.ratioNumerator = readInt64 (line.c_str());
        tone.ratioDenominator = 1;
    }
    // A ratio of parts that are not both positive has no pitch (zero, or a negative logarithm argument).
    if (tone.ratioNumerator <= 0 || tone.ratioDenominator <= 0)
        throw TuningError (invalidTone (line, lineNumber));
    // Divides as doubles, since an integer division would turn 3/2 into 1. 3/2 gives about 701.955
    // cents; 2/1 gives 1200 cents and a value of 2.0.
    tone.cents = 1200.0 * std::log ((double) tone.ratioNumerator / (double) tone.ratioDenominator) / std::log (2.0);
    tone.value = tone.cents / 1200.0 + 1.0;
    return tone;
}

TuningScale ParseSclStream (std::istream& stream)
{
    enum class State
    {
        header,
        count,
        tones,
        done
    };
    TuningScale scale;
    State state = State::header;
    int32_t lineCount = 0;
    std::string line;
    while (ReadLineAnyEnding (stream, line))
    {
        scale.rawText += line;
        scale.rawText += '\n';
        ++lineCount;
        // Blank lines are skipped only among the tones. Before that, an empty line is an empty
        // description, or a count that reads as 0 and is refused.
        if (state == State::tones && line.empty())
            continue;
        if (! line.empty() && line[0] == '!')
            continue;
        switch (state)
        {
            case State::header:
                scale.description = line;
                state = State::count;
                break;
            case State::count:
                scale.noteCount = readInt32 (line.c_str());
                if (scale.noteCount <= 0)
                    throw TuningError ("Invalid SCL note count.");
                state = State::tones;
                break;
            case State::tones:
                scale.tones.push_back (ParseTone (line, lineCount));
                // noteCount is at least 1 here, so testing after each push stops exactly at the
                // last tone; later lines only reach rawText.
                if ((int64_t) scale.tones.size() == scale.noteCount)
                    state = State::done;
                break;
            case State::done:
                break;
        }
    }

    if (state == State::header || state == State::count)
        throw TuningError ("Incomplete SCL content. Only able to read " + std::to_string (lineCount)
                           + " lines of data. Found content up to "
                           + (state == State::header ? "reading header." : "reading scale count."));
    if ((int64_t) scale.tones.size() != scale.noteCount)
        throw TuningError ("Read fewer notes than count in file. Count = " + std::to_string (scale.noteCount)
                           + " notes. Array size = " + std::to_string (scale.tones.size()));
    return scale;
}

KeyMapping ParseKbmStream (std::istream& stream)
{
    KeyMapping mapping;
    mapping.keys.clear();
    std::string raw;
    int state = 0;
    int32_t lineCount = 0;
    std::string line;
    while (ReadLineAnyEnding (stream, line))
    {
        raw += line;
        raw += '\n';
        ++lineCount;
        if (! line.empty() && line[0] == '!')
            continue;
        // raw already holds the line, so rawText keeps the x. This test must come before the
        // character check, which refuses '-': x is the only way a negative number gets in.
        if (line == "x")
        {
            line = "-1";
        }
        else if (state != 8)
        {
            bool bad = line.empty();
            char badCharacter = 0;
            for (const char c : line)
                if (! (c == ' ' || (c >= '0' && c <= '9') || c == '.' || c == '\r' || c == '\n'))
                {
                    bad = true;
                    badCharacter = c;
                    break;
                }
            if (bad)
            {
                std::string message = "Invalid line " + std::to_string (lineCount) + ". line='" + line + "'. Bad character is '";
                message += badCharacter;
                // The casts give the same number whether char is signed or not on the platform:
                // byte 233 is printed as -23.
                message += "/" + std::to_string ((int) (signed char) badCharacter) + "'";
                throw TuningError (message);
            }
        }

        const char* text = line.c_str();
        switch (state)
        {
            case 0: mapping.mapSize = readInt32 (text); break;
            case 1: mapping.firstMidiNote = readInt32 (text); break;
            case 2: mapping.lastMidiNote = readInt32 (text); break;
            case 3: mapping.middleNote = readInt32 (text); break;
            case 4: mapping.tuningConstantNote = readInt32 (text); break;
            case 5: mapping.tuningFrequency = ParseNumberC (text); break;
            case 6: mapping.octaveDegrees = readInt32 (text); break;
            case 7: mapping.keys.push_back (readInt32 (text)); break;
            default: break;
        }
        // The second test must follow the first: the line that moves state 6 to 7 also has to
        // finish a mapping of size 0, as no key line is due. With mapSize 12, the twelfth key
        // moves 7 to 8.
        if (state < 7)
            ++state;
        else if (state == 7 && (int64_t) mapping.keys.size() == mapping.mapSize)
            state = 8;
        if (state == 7 && mapping.mapSize == 0)
            state = 8;
    }

    if (state < 7)
        throw TuningError ("Incomplete KBM stream. Only able to read " + std::to_string (lineCount) + " lines. Read up to "
                           + kKbmStateNames[state]);
    // Catches too few keys, and also a map size given as x, which became -1 and matches no count.
    if ((int64_t) mapping.keys.size() != mapping.mapSize)
        throw TuningError ("Different number of keys than mapping file indicates. Count is " + std::to_string (mapping.mapSize)
                           + " and we parsed " + std::to_string (mapping.keys.size()) + " keys.");
    mapping.rawText = std::move (raw);
    return mapping;
}

namespace
{
// The record a parser reads from the file, named after the path; the file is closed on return or raise.
template <typename Record, typename Parse>
Record readFile (const std::string& path, Parse&& parse)
{
    std::ifstream file (path);
    if (! file.is_open())
        throw TuningError ("Unable to open file '" + path + "'");
    Record record = parse (file);
    record.name = path;
    return record;
}
} // namespace

TuningScale ReadSclFile (const std::string& path)
{
    return readFile<TuningScale> (path, [] (std::istream& s) { return ParseSclStream (s); });
}

KeyMapping ReadKbmFile (const std::string& path)
{
    return readFile<KeyMapping> (path, [] (std::istream& s) { return ParseKbmStream (s); });
}

TuningScale EqualTemperament12()
{
    // sizeof counts the literal's closing zero, so 1 is taken off to keep that character out of
    // the parsed text.
    std::istringstream text (std::string (kEqualTemperament12Text, sizeof (kEqualTemperament12Text) - 1));
    TuningScale scale = ParseSclStream (text);
    scale.name = "Scale from patch";
    return scale;
}
} // namespace strumvex::Tunings
