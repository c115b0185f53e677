/*
 * Tests a cabinet module that convolves audio with an impulse response, either synthesised from a
 * seed or read from a file. Choosing an entry builds a new processor that waits as pending until
 * an audio block takes it over, so several tests call Run before or after SelectEntry to control
 * that moment. The saved text names the seed or the file, and a refused file must leave the
 * response in use untouched.
 */
#include "modules/effects/ConvolverModule.h"

#include "modules/effects/convolution/ConvolutionModuleSupport.h"
#include "common/CraftedAudioFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace strumvex
{
using Cabinet = test::ConvolutionHost<ConvolverModule>;

namespace
{
// A module made by one of the factory's other constructors, in the same kind of host.
template <typename... Args>
struct MadeCabinet
{
    // The host is declared before the processor because the processor is built from host.api;
    // destruction runs the other way, so the processor goes first. The module can only be made
    // once the processor exists to lend its module API. It is then handed over with SetModule, and
    // this struct never deletes it.
    explicit MadeCabinet (Args... args) : processor (host.api, "Cabinet", test::kModuleHost)
    {
        module = new ConvolverModule (processor.GetModuleAPI(), args...);
        processor.SetModule (module);
    }
    test::TestHost host;
    ModuleHostProcessor processor;
    ConvolverModule* module = nullptr;
};
} // namespace

TEST (ConvolverModule, FreshCabinetSynthesisesTheDefaultSeed)
{
    // With no settings text the module synthesises a mono response of 485 samples, about 11 ms at
    // 44100 Hz, with its peak scaled to 1.
    Cabinet c;
    EXPECT_EQ (c.module->GetResponse().getNumChannels(), 1);
    EXPECT_EQ (c.module->GetResponse().getNumSamples(), 485);
    EXPECT_EQ (c.module->GetResponseRate(), 44100);
    EXPECT_FLOAT_EQ (c.module->GetResponse().getMagnitude (0, 0, 485), 1.0f);
    EXPECT_EQ (test::Lines (c.Saved()), (std::vector<std::string> { "seed : 7208130393260858084" }));
    // A binary state is refused and leaves seed 0.
    const std::vector<uint8_t> binary { 'e', 1, 2, 3 };
    Cabinet refused ("", &binary);
    EXPECT_EQ (refused.module->GetStoredSeed(), 0u);
}

TEST (ConvolverModule, CustomCabinetRebuildsTheSameResponse)
{
    Cabinet c ("seed : 12345\n");
    // A deep copy, because SelectEntry replaces the response that the getter gives access to. The
    // same seed must give the same samples bit for bit, yet a new processor is still queued.
    const juce::AudioBuffer<float> before (c.module->GetResponse());
    c.module->SelectEntry ("/Custom Cabinet");
    EXPECT_TRUE (test::SameResponse (before, c.module->GetResponse()));
    EXPECT_TRUE (c.module->HasPendingProcessor());
}

TEST (ConvolverModule, SwitchedOnTheWetSignalIsTwiceTheProcessorOutput)
{
    Cabinet c;
    const auto left = test::Noise (128, 1), right = test::Noise (128, 2);
    // Parameter 0 is the switch. At 0 the input comes out unchanged, although a processor is
    // already active.
    c.Render()[0].SetValue (0.0f);
    const auto off = c.Run (left, right);
    EXPECT_EQ (off[7], left[7]);
    ASSERT_NE (c.module->GetActiveProcessor(), nullptr);

    // The same response in a processor of our own, prepared as the module prepares its own.
    ConvolverProcessor reference (c.module->GetResponse(), c.module->GetResponseRate());
    // The channel layout, rate and block size have to be set before the first block.
    reference.setPlayConfigDetails (2, 2, 48000, 128);
    reference.prepareToPlay (48000, 128);
    // A second host with the same default seed. Its convolver and the reference have both seen no
    // earlier input, so their first blocks can be compared sample by sample.
    Cabinet on;
    on.Render()[0].SetValue (1.0f);
    const auto wet = on.Run (left, right);
    juce::AudioBuffer<float> expected (2, 128);
    expected.copyFrom (0, 0, left.data(), 128);
    expected.copyFrom (1, 0, right.data(), 128);
    juce::MidiBuffer midi;
    reference.processBlock (expected, midi);
    for (int i = 0; i < 128; ++i)
    {
        ASSERT_FLOAT_EQ (wet[(size_t) i], 2.0f * expected.getSample (0, i)) << i;
        ASSERT_FLOAT_EQ (wet[(size_t) (128 + i)], 2.0f * expected.getSample (1, i)) << i;
    }
}

TEST (ConvolverModule, SeedTextStartsLikedAndEvolvesTowardsIt)
{
    MadeCabinet<int, uint64_t> c (1, 12345);
    EXPECT_EQ (c.module->GetLikedName(), "12345");
    // The liked spectrum is worked out here from the same synthesis call, variant 1 with seed
    // 12345 and default settings, and must match exactly.
    ResponseSpectrum expected;
    juce::AudioBuffer<float> response;
    SynthesizeImpulseResponse (1, 12345, CabinetSettings {}, response);
    ComputeResponseSpectrum (response, expected);
    EXPECT_EQ (c.module->GetLikedSpectrum(), expected);

    // SelectEntry does the search before it returns, so the time around the call is the search
    // time: at least one second, and below three. The seed it settles on must differ from the
    // liked one.
    const auto start = std::chrono::steady_clock::now();
    c.module->SelectEntry ("similar");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE (took, std::chrono::milliseconds (1000));
    EXPECT_LT (took, std::chrono::milliseconds (3000));
    EXPECT_NE (c.module->GetStoredSeed(), 12345u);
    EXPECT_EQ (c.module->GetResponse().getNumSamples(), 512);
}

TEST (ConvolverModule, FileCabinetsAreReadUpToTenSeconds)
{
    test::TempFolder folder;
    // Twelve seconds at 8000 Hz are 96000 samples; the ten-second limit leaves 80000. The response
    // keeps the file's own rate and is not resampled at this stage.
    const auto file = test::WriteWav (folder.file().getChildFile ("long.wav"), 8000.0, 1, 8000 * 12);
    MadeCabinet<juce::File> c (file);
    EXPECT_EQ (c.module->GetResponse().getNumSamples(), 80000);
    EXPECT_EQ (c.module->GetResponseRate(), 8000);
    EXPECT_EQ (c.module->GetCurrentFile(), file);
    ByteBuffer text;
    c.module->Save (text, nullptr);
    int depth = 0;
    EXPECT_EQ (test::Lines (text.ToIndentedText (depth))[0], "file : \"" + file.getFullPathName().toStdString() + "\"");
}

TEST (ConvolverModule, UnreadableChosenFileKeepsThePlayingCabinet)
{
    Cabinet c;
    // A block is run first so that no processor from construction is left waiting, and the pending
    // check below speaks for the chosen file alone.
    c.Run (test::Noise (128, 3), test::Noise (128, 4));
    const auto bad = c.host.data.folder.file().getChildFile ("bad.wav");
    bad.replaceWithText (juce::String::repeatedString ("x", 3000));
    c.module->SelectEntry (bad.getFullPathName().toStdString());
    EXPECT_FALSE (c.module->HasPendingProcessor());
    EXPECT_EQ (c.module->GetCurrentFile(), juce::File());
    EXPECT_EQ (c.module->GetResponse().getNumSamples(), 485);
}

TEST (ConvolverModule, HostileChosenFilesAreReadOrRefusedWithTheReasonShown)
{
    Cabinet c;
    c.Run (test::Noise (128, 3), test::Noise (128, 4));
    const auto twelve = c.host.data.folder.file().getChildFile ("twelve.wav");
    const auto bits = test::PlainWav (2000, 44100, 12);
    // This file is refused for its sample width. The whole log line is compared, so the module
    // name, the file name and the list of readable widths all belong to the expected text.
    twelve.replaceWithData (bits.data(), bits.size());
    c.module->SelectEntry (twelve.getFullPathName().toStdString());
    // Posted: in the log and as the face's info text.
    const auto lines = test::readLogLines (c.host.api);
    EXPECT_NE (std::find (lines.begin(), lines.end(),
                          "Cabinet: the impulse response twelve.wav cannot be used: its samples are 12 bits wide (8, 16, 24 or 32 are read)."),
               lines.end());
    EXPECT_EQ (c.module->GetResponse().getNumSamples(), 485);

    const auto rf64 = c.host.data.folder.file().getChildFile ("list.wav");
    const auto bytes = test::Rf64WithListPastTheEnd();
    rf64.replaceWithData (bytes.data(), bytes.size());
    c.module->SelectEntry (rf64.getFullPathName().toStdString());
    // This file is accepted, and its 500 samples replace the 485 without a block having to run.
    EXPECT_EQ (c.module->GetResponse().getNumSamples(), 500);
}

TEST (ConvolverModule, ChosenFileReplacesTheSeedOnceTaken)
{
    Cabinet c;
    const auto file = test::WriteWav (c.host.data.folder.file().getChildFile ("cab.wav"), 48000.0, 2, 2000);
    c.Run (test::Noise (128, 5), test::Noise (128, 6));
    c.module->SelectEntry (file.getFullPathName().toStdString());
    // The stored seed changes later than the choice: it stays at the default until the next block
    // takes the new processor, and only then becomes 0 and gives way to the file name in the saved
    // text.
    EXPECT_EQ (c.module->GetStoredSeed(), DefaultCabinetSeed);
    c.Run (test::Noise (128, 7), test::Noise (128, 8));
    EXPECT_EQ (c.module->GetStoredSeed(), 0u);
    EXPECT_EQ (test::Lines (c.Saved())[0], "file : \"" + file.getFullPathName().toStdString() + "\"");
}

TEST (ConvolverModule, StateNamingAnUnreadableFileKeepsTheNameAndPassesAudio)
{
    Cabinet c ("file : \"/nowhere/cab.wav\"\n");
    EXPECT_EQ (c.module->GetActiveProcessor(), nullptr);
    EXPECT_FALSE (c.module->HasPendingProcessor());
    EXPECT_EQ (test::Lines (c.Saved())[0], "file : \"/nowhere/cab.wav\"");
    // Even switched on, the module passes the input through, because no processor could be built.
    // The name is still saved, so storing the state again does not lose the user's choice.
    c.Render()[0].SetValue (1.0f);
    const auto left = test::Noise (128, 9);
    EXPECT_EQ (c.Run (left, left)[9], left[9]);
}
} // namespace strumvex
