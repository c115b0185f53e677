/*
 * Feeds short SFZ texts, built-in instrument paths and files on disk to the sampler's reader and
 * checks the groups and regions that come back. The read helper fills a fresh list from a text,
 * and the table of single-region cases then takes its one region through onlyRegion. The reader
 * appends to the list it is given, so a test that makes several calls on one list sees their
 * results add up in order.
 */
#include "modules/synths/sampler/readers/SfzReader.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>

namespace strumvex
{
namespace
{
// A failed parse is recorded without stopping, so the caller still gets whatever groups were
// filled in.
SampleGroupList read (const std::string& text)
{
    SampleGroupList groups;
    EXPECT_TRUE (SfzReader (text, groups));
    return groups;
}

// Returns a reference into the caller's list, so the list has to be held in a variable that
// outlives it. Any shape other than one region in one group records a failure and yields a default
// region, and the table carries on with its next row.
const SampleRegion& onlyRegion (const SampleGroupList& groups)
{
    // Static, so that the reference returned on failure stays valid after the call.
    static const SampleRegion none;
    if (groups.size() != 1 || groups[0].regions.size() != 1)
    {
        ADD_FAILURE() << "expected one group of one region, got " << groups.size() << " groups";
        return none;
    }
    return groups[0].regions[0];
}

TEST (SfzReader, RegionFieldsFromOneLine)
{
    struct Case
    {
        const char* text;
        std::string samplePath;
        int rootKey, start, end, velocityLow, velocityHigh, loopStart, loopEnd;
    };
    // A sample value keeps its inner blanks and ends before the next opcode, while a // comment is
    // cut but leaves the blank in front of it. Backslashes become slashes. Header names ignore
    // case, opcode names do not. A number is read as far as its digits go: 60.5 gives 60, and C4
    // gives 0. An opcode that is not given leaves its default, 127 for velocityHigh and 0 for the
    // other numbers. end=5000000000 stops at 2147483647, the largest 32-bit int.
    const Case cases[] = {
        { "<region> pitch_keycenter = 60", "", 60, 0, 0, 0, 127, 0, 0 },
        { "<region> pitch_keycenter=60", "", 60, 0, 0, 0, 127, 0, 0 },
        { "<region> sample=a b.wav lokey=1", "a b.wav", 0, 0, 0, 0, 127, 0, 0 },
        { "<region> sample=a b.wav pitch_keycenter=62", "a b.wav", 62, 0, 0, 0, 127, 0, 0 },
        { "default_path=/d/\n<region> sample=..\\x.wav", "/d/0", 0, 0, 0, 0, 127, 0, 0 },
        { "default_path=/d/\n<region> sample= ..\\x.wav", "/d/../x.wav", 0, 0, 0, 0, 127, 0, 0 },
        { "<region> sample=dir\\sub\\x.wav", "dir/sub/x.wav", 0, 0, 0, 0, 127, 0, 0 },
        { "<region> offset=10 end=900 lovel=5 hivel=90 loop_start=20 loop_end=800", "", 0, 10, 900, 5, 90, 20, 800 },
        { "<region> offsetmore=7", "", 0, 7, 0, 0, 127, 0, 0 },
        { "<region> Pitch_keycenter=60", "", 0, 0, 0, 0, 127, 0, 0 },
        { "<region> pitch_keycenter=C4", "", 0, 0, 0, 0, 127, 0, 0 },
        { "<region> pitch_keycenter=60.5", "", 60, 0, 0, 0, 127, 0, 0 },
        { "<REGION> pitch_keycenter=61", "", 61, 0, 0, 0, 127, 0, 0 },
        { "<region> sample=x.wav // pitch_keycenter=60", "x.wav ", 0, 0, 0, 0, 127, 0, 0 },
        { "<region> sample=\"a\tb.wav\"", "\"a\tb.wav\"", 0, 0, 0, 0, 127, 0, 0 },
        // Values beyond the fields' ranges: notes stay in 0..127, frame positions are never negative.
        { "<region> pitch_keycenter=99999999999999999999 lovel=-3 hivel=300", "", 127, 0, 0, 0, 127, 0, 0 },
        { "<region> offset=-5 end=5000000000 loop_end=-1", "", 0, 0, 2147483647, 0, 127, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto groups = read (c.text);
        const auto& r = onlyRegion (groups);
        EXPECT_EQ (r.samplePath, c.samplePath) << c.text;
        EXPECT_EQ (r.rootKey, c.rootKey) << c.text;
        EXPECT_EQ (r.start, c.start) << c.text;
        EXPECT_EQ (r.end, c.end) << c.text;
        EXPECT_EQ (r.velocityLow, c.velocityLow) << c.text;
        EXPECT_EQ (r.velocityHigh, c.velocityHigh) << c.text;
        EXPECT_EQ (r.loopStart, c.loopStart) << c.text;
        EXPECT_EQ (r.loopEnd, c.loopEnd) << c.text;
        EXPECT_FLOAT_EQ (r.gain, 1.0f);
        EXPECT_EQ (r.left, nullptr);
    }
}

TEST (SfzReader, GroupsAndHeaders)
{
    // The first region comes before any group header, so the reader opens a group for it. The
    // label loses the blank after its equals sign, and the last group stays in the list though it
    // has no region.
    const auto groups = read ("<region> sample=a.wav\n<group> // Strings\ngroup_label= Bows\n<region>\n"
                              "<control> pitch_keycenter=50\n< region> sample=b.wav\n<group>\n");
    ASSERT_EQ (groups.size(), 3u);
    // An unlabelled group is named by its place in the list, counting from 1, so the last is Group
    // 3 although the second carries a label.
    EXPECT_EQ (groups[0].name, "Group 1");
    EXPECT_EQ (groups[1].name, "Bows");
    EXPECT_EQ (groups[2].name, "Group 3");
    ASSERT_EQ (groups[1].regions.size(), 1u);
    // The control header leaves the region current; the header with a blank is no header.
    EXPECT_EQ (groups[1].regions[0].rootKey, 50);
    EXPECT_EQ (groups[1].regions[0].samplePath, "b.wav");
}

TEST (SfzReader, DefaultPathAppliesFromWhereItIsGiven)
{
    // The path arrives while the second region is current. That region names no sample and ends up
    // with the bare path, while the first, already finished, stays as it was.
    const auto groups = read ("<region> sample=a.wav\n<region>\ndefault_path=/lib/\n<region> sample=c.wav\n");
    ASSERT_EQ (groups.size(), 1u);
    ASSERT_EQ (groups[0].regions.size(), 3u);
    EXPECT_EQ (groups[0].regions[0].samplePath, "a.wav");
    EXPECT_EQ (groups[0].regions[1].samplePath, "/lib/");
    EXPECT_EQ (groups[0].regions[2].samplePath, "/lib/c.wav");
}

TEST (SfzReader, AppendsAndNeverClears)
{
    SampleGroupList groups { SampleGroup { "Mine", {} } };
    ASSERT_TRUE (SfzReader ("<group> group_label=New\n<region> sample=x.wav", groups));
    ASSERT_EQ (groups.size(), 2u);
    EXPECT_EQ (groups[0].name, "Mine");
    EXPECT_EQ (groups[1].name, "New");
    // Neither an empty text nor one without a header counts as an error; both leave the list as it
    // was.
    EXPECT_TRUE (SfzReader ("", groups));
    EXPECT_TRUE (SfzReader ("no headers = here", groups));
    EXPECT_EQ (groups.size(), 2u);
}

TEST (SfzReader, BuiltInInstruments)
{
    SampleGroupList cello;
    ASSERT_TRUE (ImportSfzInstrument ("/Velmora/Cello.sfz", cello));
    ASSERT_EQ (cello.size(), 10u);
    // Summed over the groups, so a region dropped from any one of them shows in the total.
    size_t regions = 0;
    for (const auto& g : cello)
        regions += g.regions.size();
    EXPECT_EQ (regions, 317u);
    EXPECT_EQ (cello[0].name, "Legato Forte");
    // Root keys count C4 as 60, which makes the C2 in the sample's file name 36.
    EXPECT_EQ (cello[0].regions[0].rootKey, 36);
    EXPECT_EQ (cello[0].regions[0].samplePath,
               "/Library/Application Support/GarageBand/Instrument Library/Sampler/Sampler Files/"
               "Cellos/Cellos-L_legato_f/VC-L_legato_f_C2.wav");
    EXPECT_EQ (cello[8].name, "Staccato Down");
    EXPECT_EQ (cello[8].regions[1].rootKey, 36);
    EXPECT_NE (cello[8].regions[1].samplePath.find ("VC_stac_downbow_f_C2.wav"), std::string::npos);
    EXPECT_EQ (cello[3].regions.back().rootKey, 71); // B4

    SampleGroupList bassoon;
    ASSERT_TRUE (ImportSfzInstrument ("/Velmora/Bassoon.sfz", bassoon));
    ASSERT_EQ (bassoon.size(), 2u);
    EXPECT_EQ (bassoon[0].regions.size() + bassoon[1].regions.size(), 46u);
    EXPECT_EQ (bassoon[0].regions[0].rootKey, 34); // A#1
    EXPECT_EQ (bassoon[1].name, "stacc");

    SampleGroupList other;
    // The lookup minds case. A path that matches nothing still returns true, so it is the empty
    // list, not the result, that tells.
    EXPECT_TRUE (ImportSfzInstrument ("/velmora/cello.sfz", other));
    EXPECT_TRUE (other.empty());
}

TEST (SfzReader, ReadsFilesAsUtf8OrUtf16)
{
    // The temporary file only lends its unused name: a folder is made at that path to hold both
    // test files.
    juce::TemporaryFile holder;
    const auto folder = holder.getFile();
    folder.createDirectory();
    const auto plain = folder.getChildFile ("plain.sfz");
    const char* utf8 = "<region> sample=caf\xc3\xa9.wav";
    plain.replaceWithData (utf8, std::strlen (utf8));
    const auto wide = folder.getChildFile ("wide.sfz");
    // The two flags ask for UTF-16 with a byte order mark. The text is wrapped as UTF-8 because a
    // juce::String built from a bare char pointer expects ASCII.
    wide.replaceWithText (juce::String (juce::CharPointer_UTF8 ("<region> sample=caf\xc3\xa9.wav")), true, true);
    SampleGroupList groups;
    ASSERT_TRUE (ImportSfzInstrument (plain.getFullPathName().toStdString(), groups));
    ASSERT_TRUE (ImportSfzInstrument (wide.getFullPathName().toStdString(), groups));
    // A missing file and a folder both return true and add nothing, which is why four calls leave
    // two groups.
    ASSERT_TRUE (ImportSfzInstrument (folder.getChildFile ("missing.sfz").getFullPathName().toStdString(), groups));
    ASSERT_TRUE (ImportSfzInstrument (folder.getFullPathName().toStdString(), groups));
    ASSERT_EQ (groups.size(), 2u);
    EXPECT_EQ (groups[0].regions[0].samplePath, "caf\xc3\xa9.wav");
    EXPECT_EQ (groups[1].regions[0].samplePath, "caf\xc3\xa9.wav");
    folder.deleteRecursively();
}
} // namespace
} // namespace strumvex
