/*
 * Checks how scale and keyboard mapping texts are turned into tones, keys and error messages, and
 * what the built-in defaults hold. Texts come from fixture files read by path or from short
 * strings wrapped in streams, and both routes end in the same kinds of result, a scale or a
 * mapping. Failures are caught as TuningError and compared as whole messages, so changing the
 * wording in the readers breaks these tests. The raw text kept with a result is compared too,
 * because it has to match the source line for line.
 */
#include "modules/machines/tunings/TuningFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>

namespace strumvex::Tunings
{
namespace
{
// Ends with a slash, so a bare file name can be appended. The readers use the path they were given
// as the result's name, so this prefix also appears in the expected names.
const std::string kTuningFileFixtures = std::string (STRUMVEX_FIXTURES_DIR) + "/tunings/";

// Reads in binary mode so that no platform translates line ends before the raw text is compared. A
// file that cannot be opened gives an empty string here, not an error.
std::string readFixture (const std::string& name)
{
    std::ifstream file (kTuningFileFixtures + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs the call and turns its outcome into one string, so a test can compare success and failure
// alike. Exceptions of other types are not caught and fail the test through the framework.
template <typename Read>
std::string errorOf (Read&& read)
{
    try
    {
        read();
    }
    catch (const TuningError& e)
    {
        return e.text();
    }
    return "(no error)";
}

std::string kbmError (const std::string& text)
{
    return errorOf ([&] {
        std::istringstream stream (text);
        ParseKbmStream (stream);
    });
}

// The first n lines of a text, each with its line feed.
std::string firstLines (const std::string& text, int n)
{
    // Points just past the last line feed found. For "0\n127\n" and n = 1 the feed is at 1, so end
    // becomes 2 and the result is "0\n". The text must hold at least n line feeds, since a failed
    // find gives npos, and adding 1 wraps it to 0.
    size_t end = 0;
    for (int i = 0; i < n; ++i)
        end = text.find ('\n', end) + 1;
    return text.substr (0, end);
}

// Replaces line feeds and copies other characters as they are, so the input must use plain line
// feeds. A text already holding "\r\n" would come out with its carriage returns doubled up.
std::string withLineEnds (std::string text, const std::string& ending)
{
    std::string out;
    for (const char c : text)
        if (c == '\n')
            out += ending;
        else
            out += c;
    return out;
}
} // namespace

TEST (TuningFiles, ToneLinesGiveTheirCentsOrNameTheLine)
{
    struct Case
    {
        const char* line;
        // When this is false the test checks the error message and skips the rest, so cents and
        // kind are fillers in those rows.
        bool valid;
        double cents;
        TuningTone::Kind kind;
    };
    // The point decides the kind: "100.0" is 100 cents, while "100" is the ratio 100/1, which is
    // 1200 * log2 (100) = 7972.63 cents. With a point but no leading number, as in "abc.", the
    // tone is 0 cents and not an error. Ratios need both parts above zero.
    const Case cases[] = {
        { "2", true, 1200.0, TuningTone::kindRatio },
        { "3/2", true, 701.955, TuningTone::kindRatio },
        { "100.0", true, 100.0, TuningTone::kindCents },
        { "100", true, 7972.63, TuningTone::kindRatio },
        { "abc.", true, 0.0, TuningTone::kindCents },
        { " 700.0 ! fifth", true, 700.0, TuningTone::kindCents },
        { "5/4 major third. pure", true, 5.0, TuningTone::kindCents }, // a '.' anywhere makes a cents tone
        { "0", false, 0.0, TuningTone::kindRatio },
        { "3/0", false, 0.0, TuningTone::kindRatio },
        { "abc", false, 0.0, TuningTone::kindRatio },
        { "-3/2", false, 0.0, TuningTone::kindRatio },
        { "3/-2", false, 0.0, TuningTone::kindRatio },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        if (! c.valid)
        {
            EXPECT_EQ (errorOf ([&] { ParseTone (c.line, 7); }),
                       std::string ("Invalid tone in SCL file.Line 7. Line is '") + c.line + "'.");
            continue;
        }
        const TuningTone tone = ParseTone (c.line, 7);
        EXPECT_EQ (tone.kind, c.kind);
        // The expected cents are rounded to two or three decimals, hence the wide tolerance.
        EXPECT_NEAR (tone.cents, c.cents, 0.01);
        // The value is octaves plus one, not the frequency ratio. 700 cents gives 1.5833, and the
        // two agree for the octave, where 1200 cents gives 2.0.
        EXPECT_DOUBLE_EQ (tone.value, tone.cents / 1200.0 + 1.0);
        EXPECT_EQ (tone.text, c.line);
        EXPECT_EQ (tone.lineNumber, 7);
    }
    // A negative line number means the line is unknown, and the message then leaves the number
    // out.
    EXPECT_EQ (errorOf ([] { ParseTone ("0", -1); }), "Invalid tone in SCL file. Line is '0'.");
}

TEST (TuningFiles, NumbersReadWithAPointWhateverTheProcessLocale)
{
    // A process locale with a decimal comma (as many users have) must not change what a file means.
    struct DecimalComma : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
    // The locale takes ownership of the new facet, so it is not deleted here. The call returns the
    // locale that was global before, which the end of the test puts back.
    const std::locale previous = std::locale::global (std::locale (std::locale::classic(), new DecimalComma));
    EXPECT_DOUBLE_EQ (ParseNumberC ("  701.955 cents"), 701.955);
    // Reading stops at the comma, leaving 261. Text with no leading number, and a number too large
    // for a double, both give 0 instead of an error or infinity.
    EXPECT_DOUBLE_EQ (ParseNumberC ("261,6"), 261.0);
    EXPECT_DOUBLE_EQ (ParseNumberC ("cents"), 0.0);
    EXPECT_DOUBLE_EQ (ParseNumberC ("1e999"), 0.0);
    EXPECT_DOUBLE_EQ (ParseNumberC (""), 0.0);
    // A stream takes the global locale when it is constructed, so this one starts out with the
    // decimal comma and the parser has to overcome that itself.
    std::istringstream stream ("desc\n1\n 386.31371\n");
    EXPECT_NEAR (ParseSclStream (stream).tones[0].cents, 386.31371, 1e-9);
    // The global locale belongs to the whole process, so tests that run later would inherit the
    // comma without this.
    std::locale::global (previous);
}

TEST (TuningFiles, ScaleFileKeepsTonesDescriptionAndEveryLine)
{
    const TuningScale scale = ReadSclFile (kTuningFileFixtures + "five-tones.scl");
    EXPECT_EQ (scale.name, kTuningFileFixtures + "five-tones.scl");
    EXPECT_EQ (scale.description, "Quarter-comma meantone, with a trailing line");
    EXPECT_EQ (scale.noteCount, 5);
    ASSERT_EQ (scale.tones.size(), 5u);
    // Line numbers count from the top of the file, header included, so an error can point to the
    // place an editor shows.
    EXPECT_EQ (scale.tones[0].lineNumber, 6);
    EXPECT_EQ (scale.tones[1].lineNumber, 8); // the empty line between tones is skipped but counted
    EXPECT_NEAR (scale.tones[2].cents, 701.955, 0.001);
    EXPECT_DOUBLE_EQ (scale.tones[4].cents, 1200.0);
    EXPECT_EQ (scale.rawText, readFixture ("five-tones.scl"));
}

TEST (TuningFiles, LineEndingsOfAnyKindReadAlike)
{
    const std::string text = readFixture ("five-tones.scl");
    // short-keys.kbm announces 12 keys but lists 11, so the added line completes it and the
    // mapping parses.
    const std::string mapping = readFixture ("short-keys.kbm") + "11\n";
    for (const char* ending : { "\n", "\r", "\r\n" })
    {
        // PrintToString escapes the control characters, so a failure shows which ending was in
        // use.
        SCOPED_TRACE (testing::PrintToString (std::string (ending)));
        std::istringstream scaleStream (withLineEnds (text, ending));
        const TuningScale scale = ParseSclStream (scaleStream);
        // The raw text is stored with plain line feeds whatever the source used, so it is compared
        // with the unconverted text.
        EXPECT_EQ (scale.rawText, text);
        ASSERT_EQ (scale.tones.size(), 5u);
        // The leading space is kept, and no carriage return may be left at the end.
        EXPECT_EQ (scale.tones[3].text, " 5/3");

        std::istringstream mappingStream (withLineEnds (mapping, ending));
        const KeyMapping keys = ParseKbmStream (mappingStream);
        EXPECT_EQ (keys.keys.size(), 12u);
        EXPECT_EQ (keys.rawText, mapping);
    }
    // A last line without any ending is still read.
    std::istringstream lastLine ("desc\n1\n3/2");
    EXPECT_EQ (ParseSclStream (lastLine).tones.size(), 1u);
}

TEST (TuningFiles, BrokenScaleFilesNameWhatIsWrong)
{
    struct Case
    {
        const char* fixture;
        // Null marks the case whose message contains the path, which is put together in the loop.
        const char* error;
    };
    // The huge count is compared with the tones found after reading, so it ends in a plain
    // mismatch, 2147483647 against 1. Two cases both report one line read and differ in the stage
    // the reader had reached.
    const Case cases[] = {
        { "empty-count.scl", "Invalid SCL note count." },
        { "ends-after-count.scl", "Read fewer notes than count in file. Count = 12 notes. Array size = 0" },
        { "comments-only.scl", "Incomplete SCL content. Only able to read 1 lines of data. Found content up to reading header." },
        { "description-only.scl", "Incomplete SCL content. Only able to read 1 lines of data. Found content up to reading scale count." },
        { "empty.scl", "Incomplete SCL content. Only able to read 0 lines of data. Found content up to reading header." },
        { "binary.scl", "Invalid SCL note count." },
        { "huge-count.scl", "Read fewer notes than count in file. Count = 2147483647 notes. Array size = 1" },
        { "no-such-file.scl", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixture);
        const std::string path = kTuningFileFixtures + c.fixture;
        const std::string expected = c.error != nullptr ? c.error : "Unable to open file '" + path + "'";
        EXPECT_EQ (errorOf ([&] { ReadSclFile (path); }), expected);
    }
}

TEST (TuningFiles, BrokenMappingFilesNameWhatIsWrong)
{
    EXPECT_EQ (errorOf ([] { ReadKbmFile (kTuningFileFixtures + "remark.kbm"); }),
               "Invalid line 2. line='12 ! x'. Bad character is '!/33'");
    // The blank line is reported with a NUL as its bad character. The expected text is built as a
    // std::string because a NUL inside a C string literal would cut it short. The number after the
    // slash is the character code, as 33 is for '!'.
    EXPECT_EQ (errorOf ([] { ReadKbmFile (kTuningFileFixtures + "blank-header.kbm"); }),
               std::string ("Invalid line 4. line=''. Bad character is '") + '\0' + "/0'");
    EXPECT_EQ (errorOf ([] { ReadKbmFile (kTuningFileFixtures + "short-keys.kbm"); }),
               "Different number of keys than mapping file indicates. Count is 12 and we parsed 11 keys.");
    EXPECT_EQ (kbmError ("0\n-1\n"), "Invalid line 2. line='-1'. Bad character is '-/45'");
    EXPECT_EQ (kbmError ("0\n0\n127\n60\n60\n261.6\n0\n\xff\n"), "(no error)"); // trailing lines are not read

    // Cut after each header line: the error names the value that was reached.
    const std::string linear = readFixture ("linear.kbm");
    // In the order the header is read, because the loop uses the number of the pass as the index.
    const char* reached[] = { "map size.", "first midi note.", "last midi note.", "scale zero note.",
                              "scale reference note.", "scale reference frequency.", "scale degree." };
    // Pass values keeps values + 1 lines, so one to seven lines are tried. At values = 2, three
    // lines are kept and the message must end with "last midi note."
    for (int values = 0; values < 7; ++values)
    {
        SCOPED_TRACE (values);
        EXPECT_EQ (kbmError (firstLines (linear, values + 1)),
                   "Incomplete KBM stream. Only able to read " + std::to_string (values + 1) + " lines. Read up to " + reached[values]);
    }
}

TEST (TuningFiles, MappingFileReadsHeaderKeysAndUnmappedKeys)
{
    const KeyMapping linear = ReadKbmFile (kTuningFileFixtures + "linear.kbm");
    EXPECT_EQ (linear.mapSize, 0);
    EXPECT_EQ (linear.tuningConstantNote, 69);
    EXPECT_DOUBLE_EQ (linear.tuningFrequency, 440.0);
    // A map size of 0 means a linear mapping, which needs no key list.
    EXPECT_TRUE (linear.keys.empty());
    EXPECT_EQ (linear.name, kTuningFileFixtures + "linear.kbm");

    const KeyMapping mapped = ReadKbmFile (kTuningFileFixtures + "unmapped-key.kbm");
    EXPECT_EQ (mapped.mapSize, 12);
    EXPECT_EQ (mapped.middleNote, 57);
    EXPECT_EQ (mapped.octaveDegrees, 12);
    ASSERT_EQ (mapped.keys.size(), 12u);
    EXPECT_EQ (mapped.keys[2], 2);
    // An unmapped key is stored as -1, so it keeps its place and the keys after it do not shift.
    EXPECT_EQ (mapped.keys[3], -1);
    EXPECT_EQ (mapped.rawText, readFixture ("unmapped-key.kbm"));

    const KeyMapping huge = ReadKbmFile (kTuningFileFixtures + "huge-numbers.kbm");
    EXPECT_EQ (huge.middleNote, 2147483647);
    // Reading through at() makes an empty list throw and fail the test, where operator[] would be
    // undefined.
    EXPECT_EQ (huge.keys.at (0), 2147483647); // saturated, not wrapped
}

TEST (TuningFiles, DefaultsAreTwelveEqualStepsAndALinearMappingOnMiddleC)
{
    const TuningScale scale = EqualTemperament12();
    EXPECT_EQ (scale.name, "Scale from patch");
    EXPECT_EQ (scale.rawText.size(), 248u);
    ASSERT_EQ (scale.tones.size(), 12u);
    // The starting note at 0 cents is not stored, so tone i is degree i + 1: tone 0 is 100 cents
    // and tone 10 is 1100. The octave is a ratio and is checked after the loop.
    for (int i = 0; i < 11; ++i)
    {
        EXPECT_EQ (scale.tones[(size_t) i].kind, TuningTone::kindCents);
        EXPECT_DOUBLE_EQ (scale.tones[(size_t) i].cents, 100.0 * (i + 1));
    }
    EXPECT_EQ (scale.tones[11].kind, TuningTone::kindRatio);
    EXPECT_DOUBLE_EQ (scale.tones[11].value, 2.0);

    const KeyMapping mapping;
    EXPECT_EQ (mapping.rawText, "! Default KBM file\n0\n0\n127\n60\n60\n261.626\n0\n");
    EXPECT_EQ (mapping.middleNote, 60);
    // The field holds more digits than the 261.626 in the raw text, so parsing that text again
    // would give a slightly different frequency.
    EXPECT_DOUBLE_EQ (mapping.tuningFrequency, 261.62556530059874);
}
} // namespace strumvex::Tunings
