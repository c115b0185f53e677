/*
 * Plays the part of the host for ExternalAudioSystem: each call hands it an audio buffer and MIDI,
 * it forwards a bus to a real engine, and a RecordingActor at the far end shows what arrived. An
 * input file, written to a temporary folder, takes the place of the live input until it is dropped
 * or the transport stops. Prepare has to come before the blocks, and after Release they no longer
 * reach the engine. The last test swaps files on one thread while another runs the blocks.
 */
#include "EngineTestSupport.h"
#include "common/TestSupport.h"
#include "engine/ExternalAudioSystem.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>
#include <thread>

namespace strumvex::test
{
namespace
{
// Writes a 32-bit float WAV of `length` frames whose channels come from `sample`.
juce::File writeWav (const TempFolder& folder, const juce::String& name, int channels, int length,
                     const std::function<float (int channel, int index)>& sample)
{
    auto file = folder.child (name);
    juce::AudioBuffer<float> audio (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, sample (c, i));
    juce::WavAudioFormat wav;
    // The writer takes over the released stream. It is destroyed when this function ends, which
    // completes the file before the caller opens it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), 44100.0, (unsigned) channels, 32, {}, 0));
    EXPECT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, length);
    return file;
}

// Connects engine, actor, observer and external system for one test, ready to run at 44100. The
// member order matters: the engine is declared before the observer and the system and is therefore
// destroyed after them.
struct Road
{
    Road()
    {
        engine.AddActor (actor);
        engine.AddObserver (&observer);
        // This gives the engine the way back to the system, which it needs to drop the input file
        // when the transport stops. The system itself reaches the engine through its constructor
        // argument.
        engine.SetExternalAudioSystem (&system);
        system.Prepare (44100);
    }
    // The system and the observer die before the engine, so both bare pointers are withdrawn
    // first.
    ~Road()
    {
        engine.SetExternalAudioSystem (nullptr);
        engine.RemoveObserver (&observer);
    }

    // Sends one buffer in which channel c holds the constant (c + 1) * 0.125, so the live input
    // starts with 0.125 and cannot be mistaken for the test files' values. The caller's MIDI
    // buffer is passed by reference and comes back as the system leaves it.
    void block (int channels = 1, int samples = 128, juce::MidiBuffer* midi = nullptr)
    {
        juce::AudioBuffer<float> input (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                input.setSample (c, i, (float) (c + 1) * 0.125f);
        juce::MidiBuffer none;
        // Set anew for every block, and always to 128, whatever the input length is.
        output.count = 128;
        system.ProcessBlock (input, output, midi != nullptr ? *midi : none, nullptr);
    }

    KeepingLogger logger;
    OstinelEngine engine { logger };
    std::shared_ptr<RecordingActor> actor = std::make_shared<RecordingActor>();
    RecordingObserver observer { "o" };
    ExternalAudioSystem system { &engine };
    // A member and not a local, so that a test can look at the sound after block returns.
    StereoBlock output;
};
} // namespace

TEST (ExternalAudioSystem, LoopingRecordingGivesRegionKeysAtTheirPositions)
{
    TempFolder folder;
    // 1000 frames, left 1.0 and right a ramp, so the mono mix shows where in the loop a block is.
    const auto wav = writeWav (folder, "take.wav", 2, 1000, [] (int c, int i) { return c == 0 ? 1.0f : (float) i / 1000.0f; });
    // The region file lies beside the recording under the same base name. The test never passes
    // its path on, so the system has to find it from the wav file.
    folder.write ("take.sfz", "<group>\n<region>\noffset=0\nend=44100\npitch_keycenter=40\nsample=take.wav\r\n"
                              "<region>\r\noffset=44100\nend=88200\npitch_keycenter=45\n<region> pitch_keycenter=50\n");
    Road road;
    ASSERT_TRUE (road.system.SetInputFile (wav));

    // 345 blocks of 128 samples end at 44160, just past the start of the second region at 44100.
    for (int i = 0; i < 345; ++i)
        road.block();
    const auto& calls = road.actor->calls;
    ASSERT_EQ (calls.size(), 345u);
    EXPECT_EQ (calls[0].layout, AudioBus::kMono);
    // The mono mix is half the sum of both channels: (1.0 + 0.0) * 0.5 at frame 0.
    EXPECT_EQ (calls[0].firstSample, 0.5f);
    // After 8 blocks the loop has wrapped: frame 1000 is frame 0 again.
    EXPECT_EQ (calls[7].filePosition, 1024);
    // The eighth block starts at frame 7 * 128 = 896, where the ramp is 0.896.
    EXPECT_FLOAT_EQ (calls[7].firstSample, (1.0f + 0.896f) * 0.5f);
    EXPECT_FLOAT_EQ (calls[7].sampleAt104, 0.5f);
    // The length stays that of the file, while the position counts all frames read and does not
    // wrap with the loop. That is how regions far beyond frame 1000 can be reached.
    EXPECT_EQ (calls[7].fileLength, 1000);
    // 12800 read: block counter 100, the actor sees 99.
    EXPECT_EQ (calls[99].filePosition, 12800);
    EXPECT_EQ (calls[99].blockIndex, 99);
    // The block ending at 44032 is still in the first region, the one ending at 44160 in the second;
    // the region that shares its line with an opcode never starts.
    EXPECT_EQ (calls[343].filePosition, 44032);
    EXPECT_EQ (calls[343].regionKey, 40);
    EXPECT_EQ (calls[344].regionKey, 45);
}

TEST (ExternalAudioSystem, UnreadableFileKeepsTheCurrentInputAndSaysWhy)
{
    TempFolder folder;
    const auto garbage = folder.write ("broken.wav", "RIFF not really a wave file");
    const auto good = writeWav (folder, "good.wav", 1, 500, [] (int, int) { return 0.25f; });
    Road road;

    // One file exists but cannot be decoded, the other does not exist. Both have to fail in the
    // same way.
    for (const auto& bad : { garbage, folder.child ("missing.wav") })
    {
        EXPECT_FALSE (road.system.SetInputFile (bad));
        EXPECT_TRUE (road.system.GetLastError().contains (bad.getFileName()));
        // The reason also goes to the engine's observers, in the same words as GetLastError.
        EXPECT_EQ (road.observer.messages.back(), road.system.GetLastError().toStdString());
        road.block (2);
        EXPECT_EQ (road.actor->calls.back().layout, AudioBus::kStereo);
        // A position of -1 marks live input, so the failed call has left no half-opened file
        // behind.
        EXPECT_EQ (road.actor->calls.back().filePosition, -1);
    }

    ASSERT_TRUE (road.system.SetInputFile (good));
    road.block (2);
    EXPECT_FALSE (road.system.SetInputFile (garbage));
    road.block (2);
    // One block before the failed call and one after it make 2 * 128 = 256, so the good file
    // neither stopped nor started over.
    EXPECT_EQ (road.actor->calls.back().filePosition, 256);
    EXPECT_EQ (road.actor->calls.back().firstSample, 0.25f);

    // Dropping it brings the live input back; a second drop has nothing to drop.
    EXPECT_TRUE (road.system.SetInputFile ({}));
    EXPECT_FALSE (road.system.SetInputFile ({}));
    road.block (2);
    EXPECT_EQ (road.actor->calls.back().filePosition, -1);
}

TEST (ExternalAudioSystem, TransportStopInABlockDropsTheFile)
{
    TempFolder folder;
    const auto good = writeWav (folder, "good.wav", 1, 500, [] (int, int) { return 0.25f; });
    Road road;
    ASSERT_TRUE (road.system.SetInputFile (good));
    road.engine.StartTransport();
    road.block();
    // Command 2 is the stop. It is only posted here and takes effect through the block that
    // follows.
    road.engine.PostTransportCommand (2);
    road.block();
    EXPECT_FALSE (road.system.HasInputFile());
    // What the stopping block itself plays is left open; this next one has to be live again, with
    // neither position nor region key.
    road.block();
    EXPECT_EQ (road.actor->calls.back().filePosition, -1);
    EXPECT_EQ (road.actor->calls.back().regionKey, -1);
}

TEST (ExternalAudioSystem, LiveInputBecomesABusByChannelCount)
{
    struct Case
    {
        int channels;
        int32_t layout;
    };
    // Four and five channels fit no layout, yet such a block still reaches the actor, with kNone
    // and its full sample count. Six or more become a strings bus.
    for (const auto& c : { Case { 1, AudioBus::kMono }, Case { 2, AudioBus::kStereo }, Case { 4, AudioBus::kNone },
                           Case { 5, AudioBus::kNone }, Case { 6, AudioBus::kStrings }, Case { 8, AudioBus::kStrings } })
    {
        SCOPED_TRACE (c.channels);
        Road road;
        // A strings bus records its channel values through a dedicated actor below.
        struct StringsActor : RecordingActor
        {
            int ProcessBlock (const AudioBus& input, StereoBlock& output, int p, const ControllerChanges& cc, juce::AudioPlayHead* ph,
                              int bi, int sr, int64_t fp, int64_t fl, int rk) override
            {
                // Each layout has its own sample block, so the layout is tested before the pointer
                // is used. Index 127 is the last sample, which shows that the whole block was
                // copied.
                if (input.layout == AudioBus::kStrings)
                    for (int k = 0; k < HexAudioBlock::kNumChannels; ++k)
                        strings[k] = input.strings->Channel (k)[127];
                if (input.layout == AudioBus::kStereo)
                    right = input.stereo->right[127];
                return RecordingActor::ProcessBlock (input, output, p, cc, ph, bi, sr, fp, fl, rk);
            }
            float strings[HexAudioBlock::kNumChannels] {};
            float right = 0.0f;
        };
        KeepingLogger logger;
        OstinelEngine engine (logger);
        auto actor = std::make_shared<StringsActor>();
        engine.AddActor (actor);
        // The engine is not told about this system. Blocks run all the same, since that link only
        // serves calls from the engine back to the system.
        ExternalAudioSystem system (&engine);
        system.Prepare (48000);
        juce::AudioBuffer<float> input (c.channels, 128);
        // Channel k is filled with k + 1, so swapped or missing channels show up as wrong values.
        for (int k = 0; k < c.channels; ++k)
            juce::FloatVectorOperations::fill (input.getWritePointer (k), (float) (k + 1), 128);
        StereoBlock output;
        output.count = 128;
        juce::MidiBuffer midi;
        system.ProcessBlock (input, output, midi, nullptr);
        ASSERT_EQ (actor->calls.size(), 1u);
        EXPECT_EQ (actor->calls[0].layout, c.layout);
        EXPECT_EQ (actor->calls[0].sampleCount, 128);
        EXPECT_EQ (actor->calls[0].filePosition, -1);
        // String channels without an input channel have to be silent. With six inputs, channel 5
        // holds 6.0 and a channel past it would hold 0.0.
        if (c.layout == AudioBus::kStrings)
            for (int k = 0; k < HexAudioBlock::kNumChannels; ++k)
                EXPECT_EQ (actor->strings[k], k < c.channels ? (float) (k + 1) : 0.0f);
        if (c.layout == AudioBus::kStereo)
            EXPECT_EQ (actor->right, 2.0f);
        if (c.layout == AudioBus::kMono)
            EXPECT_EQ (actor->calls[0].firstSample, 1.0f);
    }
}

TEST (ExternalAudioSystem, MidiBecomesTheLastProgramAndTheControllerList)
{
    Road road;
    juce::MidiBuffer midi;
    // The events use different MIDI channels and sample positions on purpose. Both are ignored:
    // program 7 wins because it comes later, and the controllers keep their order.
    midi.addEvent (juce::MidiMessage::programChange (1, 3), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 1, 64), 3);
    midi.addEvent (juce::MidiMessage::programChange (5, 7), 4);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 9);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 10);
    // A long system-exclusive event and a controller cut short carry neither.
    const std::vector<juce::uint8> sysex (600, 0x11);
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex.data(), (int) sysex.size()), 11);
    // A controller status byte with a number but no value.
    const juce::uint8 cut[] = { 0xb0, 0x07 };
    midi.addEvent (cut, 2, 12);
    road.block (1, 128, &midi);
    EXPECT_EQ (road.actor->calls.back().programChange, 7);
    EXPECT_EQ (road.actor->calls.back().controllers, (ControllerChanges { { 1, 64 }, { 7, 100 } }));
    // The block empties the caller's buffer, so the host does not get its input events back as
    // output.
    EXPECT_TRUE (midi.isEmpty());

    // Program and controllers hold for one block only. Without new events the next one reports -1
    // and an empty list.
    road.block();
    EXPECT_EQ (road.actor->calls.back().programChange, -1);
    EXPECT_TRUE (road.actor->calls.back().controllers.empty());
}

TEST (ExternalAudioSystem, BlocksThatCannotRunStaySilentAndNeverReachTheEngine)
{
    Road road;
    // Three reasons not to run follow: more samples than the system takes, no channels, and no
    // Prepare since the last Release.
    road.block (1, 257);
    road.block (0, 128);
    road.system.Release();
    road.block (1, 128);
    EXPECT_TRUE (road.actor->calls.empty());
    // RecordingActor would have left 1.0 here.
    EXPECT_EQ (road.output.left[0], 0.0f);

    road.system.Prepare (48000);
    road.block (1, 64);
    EXPECT_TRUE (road.actor->calls.empty()); // the engine counts it but runs only 128-sample blocks
    road.block();
    ASSERT_EQ (road.actor->calls.size(), 1u);
    // The 64-sample block took index 0 without reaching the actor.
    EXPECT_EQ (road.actor->calls[0].blockIndex, 1);
    EXPECT_EQ (road.actor->preparedRate, 48000);
    // The one suspension comes from Release.
    EXPECT_EQ (road.actor->suspensions, 1);
    EXPECT_EQ (road.output.left[0], 1.0f);
}

TEST (AudioSystemFile, RegionTextIsReadLineByLineWithoutThrowing)
{
    using Region = AudioSystemFile::Region;
    struct Case
    {
        const char* text;
        std::vector<Region> regions;
    };
    // Expected regions are start, end and key. Opcodes count only after a <region> that stands
    // alone on its line and before the next header, so the end=7 below <group> is ignored. Text
    // that is no number, an empty value and a number too large for the field all give 0, spaces
    // around a value are skipped, and both kinds of line ending work.
    const Case cases[] = {
        { "<region>\noffset=10\nend=20\npitch_keycenter=60\n", { { 10, 20, 60 } } },
        { "offset=10\n<region> end=5\n", {} },
        { "<region>\noffset=abc\nend=99999999999\npitch_keycenter= 61 \n", { { 0, 0, 61 } } },
        { "<region>\nend=\npitch_keycenter=-\n<group>\nend=7\n", { { 0, 0, 0 } } },
        { "<region>\r\nend=30\r\n<region>\r\noffset=30\r\nend=40\r\n// comment\r\n", { { 0, 30, 0 }, { 30, 40, 0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto found = AudioSystemFile::ParseRegions (c.text);
        // Stops here on a wrong count, because the loop below indexes both vectors by the same i.
        ASSERT_EQ (found.size(), c.regions.size());
        for (size_t i = 0; i < found.size(); ++i)
        {
            EXPECT_EQ (found[i].start, c.regions[i].start);
            EXPECT_EQ (found[i].end, c.regions[i].end);
            EXPECT_EQ (found[i].key, c.regions[i].key);
        }
    }
}

// The message thread swaps input files while the audio thread plays them.
TEST (ExternalAudioSystem, FilesChangeHandsWhileBlocksRun)
{
    TempFolder folder;
    const auto a = writeWav (folder, "a.wav", 1, 300, [] (int, int) { return 0.25f; });
    const auto b = writeWav (folder, "b.wav", 2, 200, [] (int, int) { return 0.5f; });
    Road road;
    road.actor->recordCalls = false;
    // Both sides keep going until each has done its share, however the threads are scheduled.
    std::atomic<bool> done { false };
    std::atomic<int> swaps { 0 };
    // A plain int is enough: only the audio thread changes it, and this thread reads it after the
    // join.
    int blocksRun = 0;
    std::thread audio ([&] {
        // Runs on until there are at least 3000 blocks and 30 swaps, so neither thread can finish
        // before the other has really worked against it.
        for (; blocksRun < 3000 || swaps.load() < 30; ++blocksRun)
            road.block();
        done.store (true);
    });
    while (! done.load())
    {
        // Only this thread writes swaps, so a separate load and store lose no count. The remainder
        // by 3 cycles through the mono file, the stereo file and no file.
        const int swap = swaps.load();
        // clang-format off
        road.system.SetInputFile (swap % 3 == 0 ? a : swap % 3 == 1 ? b : juce::File());
        // clang-format on
        swaps.store (swap + 1);
    }
    audio.join();
    // No block may be skipped during a swap; every one has to reach the actor.
    EXPECT_EQ (road.actor->blocks.load(), blocksRun);
    EXPECT_GE (swaps.load(), 30);
}
} // namespace strumvex::test
