#pragma once
// Scala tuning files: the scale file (".scl", the pitches of one period of a scale) and the keyboard
// mapping file (".kbm", which key plays which scale degree and which key sounds at which frequency),
// read into plain records. Every failure is a TuningError carrying the one message that says what was
// wrong and where; no partial record ever reaches the caller.
//
// Files may come from anywhere, so nothing here trusts them: integers saturate instead of
// overflowing, decimals are read in the classic "C" locale whatever the process locale, and any line
// of any bytes is either accepted or named in the error.
//
// Not for the audio thread: everything here allocates, and the file readers touch the file system.
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace strumvex::Tunings
{
class TuningError : public std::exception
{
public:
    explicit TuningError (std::string message) : message (std::move (message)) {}
    const char* what() const noexcept override { return message.c_str(); }
    const std::string& text() const noexcept { return message; }

private:
    std::string message;
};

// One pitch of a scale, above the scale's root.
struct TuningTone
{
    enum Kind : int32_t
    {
        kindCents = 0, // given as a decimal number of cents
        kindRatio = 1  // given as a ratio, or as an integer (a ratio over 1)
    };

    Kind kind = kindRatio;
    double cents = 0.0;
    int64_t ratioDenominator = 1;
    int64_t ratioNumerator = 1;
    std::string text = "1/1"; // the whole line as read
    double value = 1.0;       // cents / 1200 + 1: octaves above the root, plus one
    int32_t lineNumber = 0;
};

// A parsed scale. The unison is not listed; the last tone is the period.
struct TuningScale
{
    std::string name = "empty scale"; // the file path for a scale read from a file
    std::string description;
    std::string rawText; // every line read, each followed by a line feed
    int32_t noteCount = 0;
    std::vector<TuningTone> tones;
};

// A parsed keyboard mapping.
struct KeyMapping
{
    KeyMapping();

    int32_t mapSize = 0;             // keys in one repetition; 0 = linear (every key the next degree)
    int32_t firstMidiNote = 0;       // kept and saved; nothing reads it
    int32_t lastMidiNote = 127;      // kept and saved; nothing reads it
    int32_t middleNote = 60;         // the key that plays scale degree 0
    int32_t tuningConstantNote = 60; // the key whose frequency is given
    double tuningFrequency = 261.62556530059874;
    int32_t octaveDegrees = 0; // degree at which the mapping repeats; 0 = the scale's size
    std::vector<int32_t> keys; // degree of each key of one repetition; -1 = not mapped
    std::string rawText;
    std::string name; // the file path for a mapping read from a file
};

// Reads one line ending in LF, CR or CR LF (the ending is not stored). A last line without an ending
// is still a line; the stream fails only when nothing was left.
std::istream& ReadLineAnyEnding (std::istream& stream, std::string& line);

// The decimal number at the start of text (blanks skipped, reading stops where the number does),
// always with '.' as the decimal point; 0.0 when no finite number can be read.
double ParseNumberC (const char* text);

// One tone line: a cents tone when it holds a '.', else a ratio "a/b" or an integer.
TuningTone ParseTone (const std::string& line, int32_t lineNumber);

TuningScale ParseSclStream (std::istream& stream);
KeyMapping ParseKbmStream (std::istream& stream);

// The file's record, named after the path.
TuningScale ReadSclFile (const std::string& path);
KeyMapping ReadKbmFile (const std::string& path);

// Twelve equal steps to the octave, named "Scale from patch".
TuningScale EqualTemperament12();
} // namespace strumvex::Tunings
