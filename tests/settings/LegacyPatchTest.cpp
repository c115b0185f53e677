// Import of the previous generation's ".opatch" files into today's rack.
#include "PatchTestHost.h"
#include "common/TestSupport.h"
#include "settings/AppDataFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex
{
namespace
{
// SetUp points the app data root below temp before a test asks for the patches folder, so imports
// read only what the test put there. The loader is constructed from host, which is therefore
// declared before it.
class LegacyPatchTest : public ::testing::Test
{
protected:
    void SetUp() override { SetAppDataFolderRoot (temp.child ("data")); }
    // The root is set by a free function and so outlasts the fixture; it is moved off the folder
    // this test filled.
    void TearDown() override { SetAppDataFolderRoot (temp.child ("unused")); }

    // An ".opatch" document in the patches folder: one element per setting, the value in "value".
    juce::File writeOPatch (const juce::String& fileName, const std::vector<std::pair<const char*, juce::String>>& settings)
    {
        juce::XmlElement root ("OSTINEL_PATCH");
        for (const auto& [key, value] : settings)
            root.createNewChildElement (key)->setAttribute ("value", value);
        auto file = juce::File (juce::String::fromUTF8 (GetPatchesFolder().c_str())).getChildFile (fileName);
        EXPECT_TRUE (root.writeTo (file));
        return file;
    }

    test::TempFolder temp;
    test::PatchTestHost host;
    PatchLoader loader { host };
};

TEST_F (LegacyPatchTest, ImportsModulesGainsAndGraphWithTheRedesignNote)
{
    // Written by tests/fixtures/settings/patches/make_opatch.py.
    const auto file = juce::File (juce::String::fromUTF8 (GetPatchesFolder().c_str())).getChildFile ("Blues.opatch");
    ASSERT_TRUE (test::fixture ("settings/patches/blues.opatch").copyFileTo (file));
    juce::String error;
    EXPECT_TRUE (loader.LoadPatch ("Blues.opatch", error));
    EXPECT_EQ (error, PatchLoader::importNote);
    EXPECT_EQ (host.currentName, file.getFullPathName().toStdString());
    // Brackets are chains, numbers are slots and a dash is an empty place: slot 13 has no host,
    // but 14 keeps its position in the chain.
    EXPECT_EQ (host.GraphBySlot(), "1, [5, 6, 7, 8, 9], [12, -, 14, -, 16], [19], [26, 27, -, -, -, 31]");
    EXPECT_EQ (host.slots[7].name, "Transposer");
    EXPECT_DOUBLE_EQ (host.slots[7].parameters[0], 0.75);
    // A shift of n is stored as 0.5 + n / 24, so 0.5 means no shift and the 2 expected here gives
    // about 0.583.
    EXPECT_DOUBLE_EQ (host.slots[7].parameters[1], 0.5 + 2.0 / 24.0);
    EXPECT_EQ (host.slots[8].name, "Arpeggiator");
    EXPECT_EQ (std::string (host.slots[8].legacyState.begin(), host.slots[8].legacyState.end()), "arp");
    EXPECT_EQ (host.slots[9].name, "Test Synth");
    EXPECT_EQ (std::string (host.slots[9].legacyState.begin(), host.slots[9].legacyState.end()), "synth");
    EXPECT_FALSE (host.slots[10].filled) << "an instrument effect named Keyboard loads nothing";
    EXPECT_TRUE (host.slots[31].legacyState.empty()) << "a state of two characters or fewer is none";
    // Two factors are multiplied under the root and scaled by 0.7: sqrt (0.8 * 0.25) is about
    // 0.447, which gives 0.313. The next line takes the complements 0.2 and 0.75 and gives about
    // 0.271.
    EXPECT_NEAR (host.modulation (26, 0), 0.7 * std::sqrt (0.8 * 0.25), 1e-6);
    EXPECT_NEAR (host.modulation (26, 1), 0.7 * std::sqrt (0.2 * 0.75), 1e-6);
    EXPECT_EQ (host.slots[34].name, "Patch Settings");
}

TEST_F (LegacyPatchTest, DefaultsNegativeShiftsFailuresAndAFullFirstChain)
{
    writeOPatch ("Plain.opatch", { { "pitch-shift", "-5" } });
    juce::String error;
    ASSERT_TRUE (loader.LoadPatch ("Plain.opatch", error));
    // With no settings for them both values are 0.7 * sqrt (0.5 * 0.5) = 0.35, the middle of the
    // formula in the test above.
    EXPECT_FLOAT_EQ (host.modulation (26, 0), 0.35f);
    EXPECT_FLOAT_EQ (host.modulation (26, 1), 0.35f);
    EXPECT_DOUBLE_EQ (host.slots[7].parameters[0], 0.5);
    EXPECT_DOUBLE_EQ (host.slots[7].parameters[1], 0.5 - 5.0 / 24.0);

    host.unknownNames = { "Gone" };
    writeOPatch ("Fail.opatch", { { "midimachine1", "Gone" }, { "midimachine2", "Chorder" } });
    ASSERT_TRUE (loader.LoadPatch ("Fail.opatch", error));
    // The host's sentence already ends in a full stop and the importer adds ". " after it, hence
    // the two stops and the last space.
    EXPECT_EQ (error, "The Gone module isn't available in this version.. ");
    EXPECT_EQ (host.slots[7].name, "Chorder") << "the later module takes the free slot";
    EXPECT_EQ (host.GraphBySlot(), "1, [5, 6, 7], [12], [19], [26, 27]");

    // clang-format off
    writeOPatch ("Full.opatch", { { "pitch-shift", "3" }, { "sustain", "40" }, { "midimachine1", "A" }, { "midimachine2", "B" },
                                  { "midimachine3", "C" }, { "instrument-64", "Test Synth" }, { "instrument-effect-64", "Chorus" } });
    // clang-format on
    ASSERT_TRUE (loader.LoadPatch ("Full.opatch", error));
    // The shift takes slot 7 and the sustain slot 8, so A, B and C end the chain at 11 and the
    // instrument and its effect find no slot left.
    EXPECT_EQ (host.GraphBySlot(), "1, [5, 6, 7, 8, 9, 10, 11], [12], [19], [26, 27]");
    EXPECT_DOUBLE_EQ (host.slots[8].parameters[0], 0.4);
    for (int slot = 12; slot < 26; ++slot)
        if (slot != 12 && slot != 19)
            EXPECT_FALSE (host.slots[slot].filled) << "no instrument module beyond the chain, slot " << slot;
}

TEST_F (LegacyPatchTest, MissingAndUnreadableFilesSayWhy)
{
    juce::String result;
    loader.ImportOPatchFile (result, temp.child ("none.opatch"));
    EXPECT_EQ (result, ".opatch file not found");
    // Cleared between calls so that each text can only come from the call just before its check.
    result.clear();
    loader.ImportOPatchFile (result, temp.write ("bad.opatch", "<not closed"));
    EXPECT_EQ (result, ".opatch file couldnt be read");
    result.clear();
    loader.ImportOPatchXml (result, "x.opatch", nullptr);
    EXPECT_EQ (result, "Could not parse .opatch file");
}
} // namespace
} // namespace strumvex
