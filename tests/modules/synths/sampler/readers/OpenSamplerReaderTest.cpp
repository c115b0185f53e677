/*
 * Checks the reader of the OpenSampler text format, mostly on strings and once through a file. The
 * fixture's temporary folder serves as the sample folder, which has to exist for a read to
 * succeed; the samples named in the texts are never written, so their absence does not matter.
 * Results come back in three ways: the return value, the groups and a list of messages. Some
 * failures return false without adding a message.
 */
#include "modules/synths/sampler/readers/OpenSamplerReader.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
class OpenSamplerReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    // The closing slash is needed because the reader joins folder and file name without adding
    // one.
    std::string samplesFolder() const { return folder.getFullPathName().toStdString() + "/"; }

    std::string instrument (const std::string& body) const
    {
        return "Piano : Instrument {\n  sample path : \"" + samplesFolder() + "\"\n" + body + "}\n";
    }

    // Must be declared before folder, which takes its path from here.
    juce::TemporaryFile holder;
    juce::File folder { holder.getFile() };
};

TEST_F (OpenSamplerReaderTest, GroupsAndRegions)
{
    // Regions r1, r2 and r6 are kept; "Sample" works as a type just like "Region". r3 is dropped
    // for its negative pitch, r4 and r5 for having no sample. Type names are case-sensitive, so
    // the lower-case "group" is skipped without a message, whereas an empty "Group" still gives an
    // entry.
    const auto text = instrument ("  Soft : Group {\n"
                                  "    r1 : Region {\n      sample : \"c4.wav\"\n      velocity : [1, 64]\n      pitch : 60\n      crop : [10, 9000]\n    }\n"
                                  "    r2 : Sample { sample : \"d4.wav\" pitch : 62 }\n"
                                  "    r3 : Region { sample : \"e4.wav\" pitch : -4 }\n"
                                  "    r4 : Region { pitch : 64 }\n"
                                  "    r5 : Region { }\n"
                                  "    r6 : Region {\n      sample : \"f4.wav\"\n      velocity : [1, 2, 3]\n      pitch : 65\n    }\n"
                                  "  }\n"
                                  "  Ignored : group { r : Region { sample : \"x.wav\" pitch : 60 } }\n"
                                  "  Empty : Group { }\n");
    SampleGroupList groups;
    std::vector<std::string> messages;
    ASSERT_TRUE (ReadOpenSamplerInstrument (text, groups, messages));
    EXPECT_TRUE (messages.empty());
    ASSERT_EQ (groups.size(), 2u);
    EXPECT_EQ (groups[0].name, "Soft");
    EXPECT_EQ (groups[1].name, "Empty");
    ASSERT_EQ (groups[0].regions.size(), 3u);
    const auto& first = groups[0].regions[0];
    EXPECT_EQ (first.samplePath, samplesFolder() + "c4.wav");
    EXPECT_EQ (first.rootKey, 60);
    EXPECT_EQ (first.velocityLow, 1);
    EXPECT_EQ (first.velocityHigh, 64);
    EXPECT_EQ (first.start, 10);
    EXPECT_EQ (first.end, 9000);
    // No velocity list keeps 0..0; a list of three leaves the defaults.
    EXPECT_EQ (groups[0].regions[1].rootKey, 62);
    EXPECT_EQ (groups[0].regions[1].velocityHigh, 0);
    EXPECT_EQ (groups[0].regions[2].samplePath, samplesFolder() + "f4.wav");
    EXPECT_EQ (groups[0].regions[2].velocityHigh, 0);
}

TEST_F (OpenSamplerReaderTest, HundredCharactersAreRefusedHundredAndOneParsed)
{
    const auto base = instrument ("");
    // Guards the subtraction in padded: it is unsigned and would wrap round to a huge length if
    // the temporary path made the base longer than the target.
    ASSERT_LT (base.size(), 100u);
    // Spaces behind the closing brace change the length but not the content.
    auto padded = [&] (size_t length) { return base + std::string (length - base.size(), ' '); };
    SampleGroupList groups;
    std::vector<std::string> messages;
    EXPECT_FALSE (ReadOpenSamplerInstrument (padded (100), groups, messages));
    EXPECT_TRUE (ReadOpenSamplerInstrument (padded (101), groups, messages));
    // Being too short is refused silently, and an instrument without groups is a success with an
    // empty list.
    EXPECT_TRUE (messages.empty());
    EXPECT_TRUE (groups.empty());
    // Characters are counted, not bytes: 99 characters of which one takes two bytes are too few.
    EXPECT_FALSE (ReadOpenSamplerInstrument (base + std::string (98 - base.size(), ' ') + "\xc3\xa9", groups, messages));
}

TEST_F (OpenSamplerReaderTest, MissingSampleFolder)
{
    std::string text = "Piano : Instrument {\n  sample path : \"" + samplesFolder() + "gone/\"\n"
                                                                                      // clang-format off
                       "  Soft : Group { r : Region { sample : \"c4.wav\" pitch : 60 } }\n}\n";
    // clang-format on
    SampleGroupList groups;
    std::vector<std::string> messages;
    EXPECT_FALSE (ReadOpenSamplerInstrument (text, groups, messages));
    EXPECT_EQ (messages, std::vector<std::string> { "samples dont exist" });
    // The group in the text is well formed, but it is not handed over when the sample folder is
    // missing.
    EXPECT_TRUE (groups.empty());
    // Emptied so that the next comparison sees only the message of the second call.
    messages.clear();
    // Has no sample path at all. The 100 spaces lift the text over the minimum length, so the
    // refusal comes from the folder and not from the size.
    EXPECT_FALSE (ReadOpenSamplerInstrument ("Piano : Instrument { " + std::string (100, ' ') + "}", groups, messages));
    EXPECT_EQ (messages, std::vector<std::string> { "samples dont exist" });
}

TEST_F (OpenSamplerReaderTest, ReadsTheFileAndJoinsWithoutSeparator)
{
    const auto file = folder.getChildFile ("piano.opensampler");
    const std::string noSlash = folder.getFullPathName().toStdString();
    file.replaceWithText ("Piano : Instrument {\n  sample path : \"" + noSlash + "\"\n"
                                                                                 // clang-format off
                          "  Soft : Group { r : Region { sample : \"c4.wav\" pitch : 60 } }\n}\n");
    // clang-format on
    SampleGroupList groups;
    std::vector<std::string> messages;
    ASSERT_TRUE (ImportOpenSamplerInstrument (file.getFullPathName().toStdString(), groups, messages));
    ASSERT_EQ (groups.size(), 1u);
    ASSERT_EQ (groups[0].regions.size(), 1u);
    // The folder name runs straight into the file name: a folder "/tmp/x" would give
    // "/tmp/xc4.wav".
    EXPECT_EQ (groups[0].regions[0].samplePath, noSlash + "c4.wav");
    EXPECT_FALSE (ImportOpenSamplerInstrument (folder.getChildFile ("gone").getFullPathName().toStdString(), groups, messages));
    // A file that cannot be found returns false but reports nothing.
    EXPECT_TRUE (messages.empty());
}
} // namespace
} // namespace strumvex
