/*
 * Builds tuning tables from a scale and a keyboard mapping, and checks the pitch of single keys or
 * the reason a build is refused. Table entries are ratios to the frequency of MIDI key 0, which
 * the helpers turn into hertz and compare with twelve-step equal tuning at A = 440. Mappings are
 * made in code or read from fixtures, then altered one field at a time so that a single rule
 * decides the outcome. Table keys are tested from -256 to 255, beyond the MIDI range.
 */
#include "modules/machines/tunings/TuningTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace strumvex::Tunings
{
namespace
{
const std::string kTuningTableFixtures = std::string (STRUMVEX_FIXTURES_DIR) + "/tunings/";

double hertz (const TuningTable& table, int key) { return table.RatioOf (key) * kMidiZeroFrequency; }
// Key 69 is the anchor, and twelve keys double or halve the result: key 57 gives 440 * 2^-1 = 220.
double standardHertz (int key) { return 440.0 * std::pow (2.0, (key - 69) / 12.0); }

TuningScale scaleOf (const std::string& text)
{
    std::istringstream stream (text);
    return ParseSclStream (stream);
}

// Maps key k of the octave to degree k, so with a twelve-note scale the mapping changes nothing
// but the anchor. The constant is the key that gets the given frequency, and middle is where the
// key pattern starts.
KeyMapping twelveKeys (int middle, int constant, double frequency)
{
    KeyMapping m;
    m.mapSize = 12;
    m.middleNote = middle;
    m.tuningConstantNote = constant;
    m.tuningFrequency = frequency;
    m.octaveDegrees = 12;
    for (int k = 0; k < 12; ++k)
        m.keys.push_back (k);
    return m;
}

std::string buildError (const TuningScale& scale, const KeyMapping& mapping)
{
    try
    {
        BuildTuningTable (scale, mapping);
    }
    catch (const TuningError& e)
    {
        return e.text();
    }
    return "(no error)";
}
} // namespace

TEST (TuningTable, DefaultsGiveConcertPitchAndMiddleCExactly)
{
    const TuningTable table = BuildTuningTable (EqualTemperament12(), KeyMapping());
    EXPECT_NEAR (hertz (table, 69), 440.0, 1e-9);
    // Compared exactly, because the default mapping anchors this very key at this frequency.
    EXPECT_EQ (table.RatioOf (60) * kMidiZeroFrequency, 261.62556530059874);
    // Key 69 lies 69 / 12 = 5.75 octaves above key 0.
    EXPECT_DOUBLE_EQ (table.RatioOf (69), std::exp2 (5.75));
    // The pitch here is about 3e-6 Hz, so the absolute tolerance has to be tiny to mean anything.
    // At key 255, about 20 MHz, the quotient is compared instead.
    EXPECT_NEAR (hertz (table, -256), standardHertz (-256), 1e-20);
    EXPECT_NEAR (hertz (table, 255) / standardHertz (255), 1.0, 1e-12);
}

TEST (TuningTable, TwelveKeyMappingsReproduceStandardTuning)
{
    // Both anchors describe the same tuning, since key 57 is an octave below key 69 and 220 is
    // half of 440.
    for (const auto& mapping : { twelveKeys (60, 69, 440.0), twelveKeys (60, 57, 220.0) })
    {
        SCOPED_TRACE (mapping.tuningConstantNote);
        const TuningTable table = BuildTuningTable (EqualTemperament12(), mapping);
        for (int key = 0; key < 128; ++key)
            ASSERT_NEAR (hertz (table, key) / standardHertz (key), 1.0, 1e-12) << "key " << key;
    }
}

TEST (TuningTable, DegreesBeyondTheScaleRepeatItByPeriods)
{
    // Key 11 of the mapping plays degree 14 of a 12-note scale: the scale is taken as 24 notes, two
    // octaves, and with it the octave degrees double, so the mapping repeats every two octaves.
    KeyMapping mapping = twelveKeys (60, 60, 261.62556530059874);
    mapping.keys[11] = 14;
    // With 0 here, the repeat comes out as the extended scale's 24 degrees, so key 72 lands 2400
    // cents above key 60, not 1200.
    mapping.octaveDegrees = 0;
    const TuningTable table = BuildTuningTable (EqualTemperament12(), mapping);
    const auto centsAbove60 = [&] (int key) { return 1200.0 * std::log2 (table.RatioOf (key) / table.RatioOf (60)); };
    EXPECT_NEAR (centsAbove60 (61), 100.0, 1e-9);
    EXPECT_NEAR (centsAbove60 (71), 1400.0, 1e-9);
    EXPECT_NEAR (centsAbove60 (72), 2400.0, 1e-9);
    EXPECT_NEAR (centsAbove60 (48), -2400.0, 1e-9);
}

TEST (TuningTable, UnmappedKeysSoundTheReferenceAnOctaveDown)
{
    const KeyMapping mapping = ReadKbmFile (kTuningTableFixtures + "unmapped-key.kbm");
    const TuningTable table = BuildTuningTable (EqualTemperament12(), mapping);
    // The mapping starts at key 57 and leaves its entry 3 unassigned, which is key 60 and, twelve
    // keys on, key 72. Both give 110 Hz, half of key 57's 220, whatever their octave.
    EXPECT_DOUBLE_EQ (hertz (table, 60), 110.0);
    EXPECT_DOUBLE_EQ (hertz (table, 72), 110.0);
    EXPECT_NEAR (hertz (table, 59), standardHertz (59), 1e-9);
    EXPECT_NEAR (hertz (table, 61), standardHertz (61), 1e-9);
}

TEST (TuningTable, MappingsThatCannotTuneTheScaleAreRefused)
{
    const TuningScale seven = scaleOf ("seven\n7\n200.\n400.\n500.\n700.\n900.\n1100.\n2/1\n");
    KeyMapping sevenKeys = twelveKeys (60, 60, 261.6);
    sevenKeys.mapSize = 7;
    sevenKeys.keys.resize (7);
    // The 12 in the message is the octave degrees left by twelveKeys, not the map size, which is
    // already 7. Setting the degrees to 7 is enough to let the build through.
    EXPECT_EQ (buildError (seven, sevenKeys), "Unable to apply mapping of size 12 to smaller scale of size 7");
    sevenKeys.octaveDegrees = 7;
    EXPECT_EQ (buildError (seven, sevenKeys), "(no error)");

    KeyMapping onUnmapped = ReadKbmFile (kTuningTableFixtures + "unmapped-key.kbm");
    // 72 - 57 = 15, and 15 modulo 12 is entry 3, the unassigned one.
    onUnmapped.tuningConstantNote = 72;
    EXPECT_EQ (buildError (EqualTemperament12(), onUnmapped),
               "Keyboard mapping is tuning an unmapped key. Your tuning mapping is mapping key 72 as the tuning constant "
               "note, but that is scale note 3 given your scale root of 57 which your mapping does not assign. Please set "
               "your tuning constant note to a mapped key.");

    EXPECT_EQ (buildError (TuningScale(), KeyMapping()), "Unable to tune to a scale with no notes. Your scale provided 0 notes.");

    // NaN fails every ordered comparison, so a check written as "frequency <= 0" alone would let
    // it through.
    for (const double frequency : { 0.0, -440.0, std::nan ("") })
    {
        KeyMapping m;
        m.tuningFrequency = frequency;
        EXPECT_NE (buildError (EqualTemperament12(), m), "(no error)") << frequency;
    }
}

TEST (TuningTable, OutOfRangeFilesFailTheBuildInsteadOfFillingTheTable)
{
    // A tone a googol of cents high, and a mapping of a huge middle note and degree: no key may get an
    // infinite or zero frequency, and the huge degree must not make the scale grow without bound.
    EXPECT_EQ (buildError (ReadSclFile (kTuningTableFixtures + "huge-tone.scl"), KeyMapping()),
               "Unable to tune key -256: its frequency is out of range.");
    // The file itself reads without error because its numbers saturate, so the refusal has to come
    // from the build. An error thrown by the reader would escape buildError, as arguments are
    // evaluated before the call.
    EXPECT_NE (buildError (EqualTemperament12(), ReadKbmFile (kTuningTableFixtures + "huge-numbers.kbm")), "(no error)");
}
} // namespace strumvex::Tunings
