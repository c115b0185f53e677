/*
 * Drives the reverb module through a test host: state comes in as text or bytes, knobs are set
 * through the rendered parameters, blocks of noise are run, and the saved text is read back.
 * Choosing a room or a file builds a processor that stays pending until the next block takes it,
 * and until then the old one plays and a newly chosen seed is not yet saved. Many cases therefore
 * run one block first, to settle the starting processor, and another after the change. Output
 * blocks hold 128 left samples followed by 128 right ones.
 */
#include "modules/effects/ReverbModule.h"

#include "modules/effects/convolution/ConvolutionModuleSupport.h"
#include "ui/SlotMachineSelectorView.h"
#include "modules/midi/ViewTestKit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace strumvex
{
using Reverb = test::ConvolutionHost<ReverbModule>;

namespace
{
// Builds the 13-byte binary state: the kind byte 'e', the seed at offset 1 and the mix at offset
// 9, both in the machine's own byte order. The copies go through memcpy because neither offset is
// aligned for its type.
std::vector<uint8_t> seedState (uint64_t seed, float mix)
{
    std::vector<uint8_t> bytes (1 + 8 + 4);
    bytes[0] = 'e';
    std::memcpy (bytes.data() + 1, &seed, 8);
    std::memcpy (bytes.data() + 9, &mix, 4);
    return bytes;
}
} // namespace

TEST (ReverbModule, FreshModuleGeneratesTheDefaultRoom)
{
    Reverb r;
    EXPECT_EQ (r.module->GetResponse().getNumChannels(), 2);
    EXPECT_EQ (r.module->GetResponse().getNumSamples(), 19456);
    // The knobs are read back from the top three bytes of the default seed, as hundredths: 38, 48
    // and 63 give 0.38, 0.48 and 0.63.
    EXPECT_FLOAT_EQ ((float) r.Render()[ReverbModule::kRoomSize].Value(), 0.38f);
    EXPECT_FLOAT_EQ ((float) r.Render()[ReverbModule::kDamping].Value(), 0.48f);
    EXPECT_FLOAT_EQ ((float) r.Render()[ReverbModule::kReflections].Value(), 0.63f);
    const auto lines = test::Lines (r.Saved());
    // Stops the test here if a line is missing, since the next two checks index into the list.
    ASSERT_EQ (lines.size(), 2u);
    EXPECT_EQ (lines[0], "seed : 2751769258435193524");
    EXPECT_EQ (lines[1], "drywet : 0.50");
}

TEST (ReverbModule, BinarySeedStateRestoresResponseAndMix)
{
    const uint64_t seed = 0x1420330011223344ull;
    const auto state = seedState (seed, 0.25f);
    Reverb r ("", &state);
    EXPECT_EQ (r.module->GetStoredSeed(), seed);
    EXPECT_FLOAT_EQ ((float) r.Render()[ReverbModule::kDryWet].Value(), 0.25f);
    juce::AudioBuffer<float> expected;
    // The room is synthesized directly from the same seed, so the comparison shows that the module
    // adds no processing of its own to the stored response.
    SynthesizeRoomResponse (seed, 48000.0, expected);
    EXPECT_TRUE (test::SameResponse (r.module->GetResponse(), expected));
    EXPECT_EQ (test::Lines (r.Saved())[0], "seed : " + std::to_string (seed));
}

TEST (ReverbModule, HostileBinaryStatesAreReadWithinTheirBytes)
{
    // A path without its NUL, a short seed record, an unknown kind.
    std::vector<uint8_t> unterminated (6000, 'a');
    // A const view of the same vector: the list in the loop below needs its pointers to be of one
    // type, and the other two states are const.
    const auto& fixed = unterminated;
    unterminated[0] = 'd';
    const std::vector<uint8_t> shortSeed { 'e', 1, 2 };
    const std::vector<uint8_t> unknown { 'z', 9, 9, 9 };
    for (const auto* state : { &fixed, &shortSeed, &unknown })
    {
        Reverb r ("", state);
        // The host has already been given the state once; this second, direct call checks that
        // even these bytes are reported as handled.
        EXPECT_TRUE (r.module->LoadBinary (state->data(), state->size()));
    }
    Reverb r ("", &unknown);
    // An unknown kind leaves the default seed in place.
    EXPECT_EQ (r.module->GetStoredSeed(), DefaultReverbSeed);
}

TEST (ReverbModule, MixZeroPassesTheDrySignalAndOneOnlyTheWet)
{
    Reverb r;
    const auto left = test::Noise (128, 1), right = test::Noise (128, 2);
    r.Render()[ReverbModule::kDryWet].SetValue (0.0f);
    const auto dry = r.Run (left, right);
    for (int i = 0; i < 128; ++i)
    {
        ASSERT_EQ (dry[(size_t) i], left[(size_t) i]);
        ASSERT_EQ (dry[(size_t) (128 + i)], right[(size_t) i]);
    }
    // Shows that a processor was there during the dry block, so the exact match above comes from
    // the mix and not from the pass-through used when there is none.
    ASSERT_NE (r.module->GetActiveProcessor(), nullptr);
    r.Render()[ReverbModule::kDryWet].SetValue (1.0f);
    const auto wet = r.Run (left, right);
    EXPECT_NE (wet[10], left[10]);
}

TEST (ReverbModule, GenerateMakesASeedFromTheKnobsThatSavingFollowsAfterTheNextBlock)
{
    Reverb r;
    r.Run (test::Noise (128, 3), test::Noise (128, 4));
    // The new seed carries the knobs in its top three bytes: size in bits 56 to 63, damping in 48
    // to 55 and reflections in 40 to 47. At the default settings these are 38, 48 and 63.
    const uint64_t seed = r.module->NewRoomSeed();
    EXPECT_EQ (seed >> 56, 38u);
    EXPECT_EQ ((seed >> 48) & 0xFF, 48u);
    EXPECT_EQ ((seed >> 40) & 0xFF, 63u);
    // An entry is passed as text, either a seed in decimal as here or the full path of a file.
    r.module->SelectEntry (std::to_string (seed));
    EXPECT_EQ (test::Lines (r.Saved())[0], "seed : 2751769258435193524"); // not taken yet
    r.Run (test::Noise (128, 5), test::Noise (128, 6));
    EXPECT_EQ (test::Lines (r.Saved())[0], "seed : " + std::to_string (seed));
}

TEST (ReverbModule, ListsTheFolderAndSwitchesToAChosenFileAtTheNextBlock)
{
    // The reverbs folder the user chose, outside the data folder.
    test::TempFolder chosen;
    const juce::File folder = chosen.file().getChildFile ("ir");
    test::WriteWav (folder.getChildFile ("A.wav"), 48000.0, 2, 4000);
    // Written as a mono WAV of 3000 samples so that it can be told from A, which has two channels
    // and 4000 samples. It must be listed as B, without either extension.
    test::WriteWav (folder.getChildFile ("B.wav.bookmark"), 44100.0, 1, 3000);
    folder.getChildFile ("C.txt").replaceWithText ("not a response");
    // Names the parent of the ir folder in the preference, so the files below lie inside a folder
    // the user chose.
    const auto choose = [&chosen] (test::TestHost& host) {
        host.services.preferences["reverbs"] = chosen.file().getFullPathName().toStdString();
    };

    // A seeded module lists no folder; a later call moves the folder but keeps the list.
    Reverb r ("seed : 2751769258435193524\n", nullptr, choose);
    r.module->ListFolder ("Custom Reverb", folder.getFullPathName().toStdString());
    // The single entry is the one for the generated room.
    EXPECT_EQ (r.module->GetFileList().size(), 1);
    EXPECT_EQ (r.module->GetFolder(), folder);

    Reverb withFile ("file : \"" + folder.getChildFile ("A.wav").getFullPathName().toStdString() + "\"\n", nullptr, choose);
    auto& selector = withFile.module->GetFileSelector();
    // The generated entry comes first, followed by A and B; the text file is left out.
    ASSERT_EQ (selector.GetNumItems(), 3);
    EXPECT_EQ (selector.GetItemName (0), "Custom Reverb");
    std::vector<std::string> names { selector.GetItemName (1), selector.GetItemName (2) };
    // Sorted because the order in which the folder yields its files is not part of the check.
    std::sort (names.begin(), names.end());
    EXPECT_EQ (names, (std::vector<std::string> { "A", "B" }));
    // An index past the end gives an empty name.
    EXPECT_EQ (selector.GetItemName (7), "");
    EXPECT_EQ (withFile.module->GetResponse().getNumSamples(), 4000);

    // Picking the other file: the old processor plays until the next block, which already sounds
    // through the new one.
    const int other = selector.GetItemName (1) == "B" ? 1 : 2;
    withFile.Render()[ReverbModule::kDryWet].SetValue (1.0f);
    withFile.Run (test::Noise (128, 7), test::Noise (128, 8));
    // The old processor is still alive while the new one is built, so a different address after
    // the next block proves the switch.
    const auto* before = withFile.module->GetActiveProcessor();
    selector.DoAction (other);
    EXPECT_TRUE (withFile.module->HasPendingProcessor());
    // The response already belongs to the mono file B, although its processor is still waiting for
    // a block.
    EXPECT_EQ (withFile.module->GetResponse().getNumChannels(), 1);
    const auto out = withFile.Run (test::Noise (128, 9), test::Noise (128, 10));
    EXPECT_NE (withFile.module->GetActiveProcessor(), before);
    EXPECT_GT (juce::FloatVectorOperations::findMaximum (out.data(), 128), 0.0f);
    EXPECT_EQ (selector.SelectedIndex(), other);
}

TEST (ReverbModule, UnreadableChosenFileKeepsThePlayingResponse)
{
    Reverb r;
    r.Run (test::Noise (128, 11), test::Noise (128, 12));
    const auto* playing = r.module->GetActiveProcessor();
    const auto bad = r.host.data.folder.file().getChildFile ("bad.wav");
    // Three thousand letters have no WAV header, so the file exists but cannot be decoded.
    bad.replaceWithText (juce::String::repeatedString ("x", 3000));
    r.module->SelectEntry (bad.getFullPathName().toStdString());
    EXPECT_FALSE (r.module->HasPendingProcessor());
    EXPECT_EQ (r.module->GetCurrentFile(), juce::File());
    EXPECT_EQ (test::Lines (r.Saved())[0], "seed : 2751769258435193524");
    // If a processor had been left waiting, this block would have switched to it and the pointer
    // below would differ.
    r.Run (test::Noise (128, 13), test::Noise (128, 14));
    EXPECT_EQ (r.module->GetActiveProcessor(), playing);
}

TEST (ReverbModule, StateNamingAnUnreadableOrOutsideFileKeepsTheNameAndPassesAudio)
{
    // A readable file outside the data folder and every chosen folder is not opened from state text.
    test::TempFolder elsewhere;
    const auto outside = test::WriteWav (elsewhere.file().getChildFile ("hall.wav"), 48000.0, 2, 4000);
    const std::string cases[] = { "/nowhere/hall.wav", outside.getFullPathName().toStdString() };
    for (const auto& path : cases)
    {
        // The state asks for a fully wet mix, so an unchanged output can only mean that nothing
        // was convolved.
        Reverb r ("file : \"" + path + "\"\ndrywet : 1.00\n");
        EXPECT_EQ (r.module->GetActiveProcessor(), nullptr);
        EXPECT_FALSE (r.module->HasPendingProcessor()) << path;
        // The name is saved again as it came, so a file that is missing now is not lost from the
        // user's state.
        EXPECT_EQ (test::Lines (r.Saved())[0], "file : \"" + path + "\"");
        const auto left = test::Noise (128, 15);
        const auto out = r.Run (left, left);
        EXPECT_EQ (out[5], left[5]) << path;
    }
}

TEST (ReverbModule, AClickOnTheSelectorOpensTheListWithoutMovingIt)
{
    Reverb r;
    r.host.services.ppi = test::kViewPpi;
    // Takes the starting processor, so that a pending one further down could only come from the
    // click.
    r.Run (test::Noise (128, 17), test::Noise (128, 18));
    test::KeepingRender render;
    // The selector of a 400 x 400 face spans y 36 to 80.
    MouseState click = test::ClickAt (200, 58);
    r.module->Draw (Sprite (400, 400), click, &render);
    ASSERT_EQ (render.views.size(), 1u);
    // The cast to a reference throws if the opened view is of another type, which fails the test.
    auto& list = dynamic_cast<SlotMachineSelectorView&> (*render.views[0]);
    EXPECT_EQ (list.GetNumItems (0), 1);
    EXPECT_FALSE (r.module->IsBrowseRequested());
    EXPECT_FALSE (r.module->HasPendingProcessor());
    EXPECT_EQ (test::Lines (r.Saved())[0], "seed : 2751769258435193524");
    // Choosing the generated entry in the list generates a new room from the knobs.
    r.module->GetFileSelector().DoAction (0);
    // The new room waits for the next block like any other choice.
    EXPECT_TRUE (r.module->HasPendingProcessor());
}

TEST (ReverbModule, BlocksOfAnotherLengthPassUnchanged)
{
    Reverb r;
    r.Render()[ReverbModule::kDryWet].SetValue (1.0f);
    // The host is set up for blocks of 128, so 64 samples do not fit the processor; with the mix
    // at 1, convolved sound would show at once.
    const auto left = test::Noise (64, 16);
    const auto out = r.Run (left, left);
    EXPECT_EQ (out[3], left[3]);
}
} // namespace strumvex
