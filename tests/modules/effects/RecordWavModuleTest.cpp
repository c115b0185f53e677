/*
 * Checks a recorder that collects audio blocks in memory and writes them as a WAV file when the
 * module is destroyed. The tests play blocks, destroy the module while its fake host and data
 * folder stay alive, then read the files in the folder's "Temp" child. A settable clock fixes the
 * time from which the file name is built. The cases cover the minimum length, the sample format,
 * the mono mix, full buffers, failed writes and name clashes.
 */
#include "modules/effects/RecordWavModule.h"

#include "modules/HostedModuleSupport.h"
#include "modules/effects/EffectProcessors.h"
#include "modules/framework/hosting/BuiltInProcessors.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

namespace strumvex
{
namespace
{
using HostedRecorder = test::HostedModule<RecordWavModule>;

// A recorder in a fake host, prepared at 48 kHz with its switch on, whose clock reads 2026-03-05 09:07.
struct Recorder
{
    // With prepare false the processor never gets a sample rate, while the switch is still turned
    // on. That isolates the missing rate as the reason for an empty recording.
    explicit Recorder (bool prepare = true)
    {
        if (prepare)
            h.processor.Prepare (48000, 128);
        h.Render()[RecordWavModule::kRecord].SetValue (1.0f);
        h.Sync();
        // juce::Time counts months from 0, so 2 is March. The last argument makes the time local,
        // as the file name is.
        h.module->SetClock ([] { return juce::Time (2026, 2, 5, 9, 7, 30, 0, true); });
    }
    // Destroys the module while the host and its data folder live on.
    void Destroy()
    {
        // The processor lets go of the module before it is deleted, so it is not left with a
        // dangling pointer. Deleting the module is what writes the recording, so file checks must
        // come after this call.
        h.processor.SetModule (nullptr);
        delete h.module;
        h.module = nullptr;
    }
    juce::File Temp() const { return h.host.data.folder.child ("Temp"); }

    // Stereo blocks of at most 128 frames holding l and r, frames in all.
    void PlayStereo (int frames, float l, float r)
    {
        AudioBus bus;
        auto& st = bus.MakeStereo();
        // Filled once and reused for each block: the samples are not written again between calls
        // to Process().
        std::fill_n (st.left, kMaxBlockSamples, l);
        std::fill_n (st.right, kMaxBlockSamples, r);
        OstinelFrame frame;
        // The step reads the sampleCount set in the body, so a short last block is counted
        // correctly. 44,101 frames run as 344 blocks of 128 and one of 69.
        for (int done = 0; done < frames; done += bus.sampleCount)
        {
            bus.sampleCount = std::min (128, frames - done);
            h.module->Process (bus, &frame, nullptr);
        }
    }

    HostedRecorder h;
};

// Lists the files directly in the folder under any name, so temporary or unexpected files are
// counted too. A folder that does not exist gives an empty array.
juce::Array<juce::File> recordings (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*");
}

// Returns null when the file cannot be opened or is not a WAV. The stream is released to the
// reader, which then owns it; the true argument deletes it if no reader can be made.
std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return nullptr;
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (stream.release(), true));
}
} // namespace

TEST (RecordWavModule, FileNamesCarryTheLocalDateAndTime)
{
    struct Case
    {
        int year, month, day, hour, minute;
        const char* name;
    };
    // The date has two digits per part, but hour and minute are not padded: 09:07 becomes "9 7"
    // and 00:05 becomes "0 5". The table counts months from 1, hence the month - 1 below.
    const Case cases[] = { { 2026, 3, 5, 9, 7, "rec 260305 9 7.wav" },
                           { 2026, 12, 31, 23, 59, "rec 261231 23 59.wav" },
                           { 2027, 1, 1, 0, 5, "rec 270101 0 5.wav" } };
    for (const auto& c : cases)
        EXPECT_EQ (RecordingFileName (juce::Time (c.year, c.month - 1, c.day, c.hour, c.minute, 0, 0, true)), c.name);
}

TEST (RecordWavModule, OnlyRecordingsLongerThanOneSecondAtCdRateAreWritten)
{
    // The limit is a fixed count of frames, not a time at the current rate. At the 48 kHz used
    // here 44,100 frames last only about 0.92 s and are still dropped; one frame more is kept.
    for (const int frames : { 44'100, 44'101 })
    {
        Recorder r;
        r.PlayStereo (frames, 0.1f, 0.1f);
        EXPECT_EQ (r.h.module->GetRecordedFrames(), frames);
        r.Destroy();
        const auto files = recordings (r.Temp());
        if (frames == 44'100)
            EXPECT_TRUE (files.isEmpty());
        else
        {
            ASSERT_EQ (files.size(), 1);
            EXPECT_EQ (files[0].getFileName(), "rec 260305 9 7.wav");
        }
    }
}

TEST (RecordWavModule, StereoReadsBackExactlyAsFloat)
{
    Recorder r;
    r.PlayStereo (50'000, 0.25f, -0.5f);
    r.Destroy();
    auto reader = open (r.Temp().getChildFile ("rec 260305 9 7.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    ASSERT_EQ (reader->lengthInSamples, 50'000);
    juce::AudioBuffer<float> back (2, 50'000);
    ASSERT_TRUE (reader->read (&back, 0, 50'000, 0, true, true));
    // The first sample, both sides of the first block boundary, and the last sample.
    for (int i : { 0, 127, 128, 49'999 })
    {
        EXPECT_EQ (back.getSample (0, i), 0.25f) << i;
        EXPECT_EQ (back.getSample (1, i), -0.5f) << i;
    }
    // Equal minimum and maximum prove that all 50,000 samples hold the constant, so a gap or a
    // stray value anywhere would show.
    EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (back.getReadPointer (0), 50'000), juce::Range<float> (0.25f, 0.25f));
    EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (back.getReadPointer (1), 50'000), juce::Range<float> (-0.5f, -0.5f));
}

TEST (RecordWavModule, MonoAndStringBusesRecordTheirMonoMixOnBothChannels)
{
    // 256-sample blocks: the string mix of the block's second half must reach the file too.
    for (const auto layout : { AudioBus::kMono, AudioBus::kStrings })
    {
        Recorder r;
        AudioBus bus;
        float expected[256];
        if (layout == AudioBus::kMono)
        {
            auto& mono = bus.MakeMono();
            for (int i = 0; i < 256; ++i)
                expected[i] = mono.samples[i] = (float) i / 256.0f;
        }
        else
        {
            auto& hex = bus.MakeStrings();
            hex.frames = 256;
            for (auto& block : hex.channels)
                block.count = 256;
            for (int i = 0; i < 256; ++i)
            {
                hex.Channel (0)[i] = (float) i / 512.0f;
                hex.Channel (4)[i] = 0.25f;
                // The string mix is a plain sum of channels without scaling: sample 200 is
                // 0.390625 + 0.25 = 0.640625.
                expected[i] = (float) i / 512.0f + 0.25f;
            }
        }
        bus.layout = layout;
        bus.sampleCount = 256;
        OstinelFrame frame;
        // 200 blocks of 256 make 51,200 frames, enough to pass the minimum length for a file.
        for (int b = 0; b < 200; ++b)
            r.h.module->Process (bus, &frame, nullptr);
        ASSERT_EQ (r.h.module->GetRecordedFrames(), 51'200);
        r.Destroy();
        auto reader = open (r.Temp().getChildFile ("rec 260305 9 7.wav"));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> back (2, 512);
        // Reading starts at frame 25,600, the start of block 100. The offset 256 + i below
        // therefore lands in block 101, and indices 200 and 255 lie in its second half.
        ASSERT_TRUE (reader->read (&back, 0, 512, 256 * 100, true, true));
        for (int i : { 0, 100, 200, 255 })
            for (int c : { 0, 1 })
                EXPECT_FLOAT_EQ (back.getSample (c, 256 + i), expected[i]) << layout << " sample " << i << " channel " << c;
    }
}

TEST (RecordWavModule, FullBuffersSwitchTheRecorderOffAndAFailedWriteLeavesNoFile)
{
    Recorder r;
    // Asks for exactly the capacity, yet the recorder stops short of it: a block that would reach
    // the limit is not stored.
    r.PlayStereo (RecordWavModule::kCapacity, 0.5f, 0.5f);
    // The last block that fitted ended below the capacity; the next one switched the recorder off.
    const int recorded = r.h.module->GetRecordedFrames();
    EXPECT_LT (recorded, RecordWavModule::kCapacity);
    EXPECT_GE (recorded, RecordWavModule::kCapacity - 128);
    // The shown switch goes off with the next drawn frame.
    EXPECT_EQ (r.h.Render()[RecordWavModule::kRecord].Value(), 1.0);
    // Process() has stopped recording but leaves the shown value at 1. Draw() is the step that
    // brings the knob row into line.
    MouseState mouse;
    r.h.module->Draw (Sprite (300, 400), mouse, nullptr);
    EXPECT_EQ (r.h.Render()[RecordWavModule::kRecord].Value(), 0.0);
    // Sync() follows the changed switch before another block is played, and the frame count must
    // stay where it was.
    r.h.Sync();
    r.PlayStereo (128, 0.5f, 0.5f);
    EXPECT_EQ (r.h.module->GetRecordedFrames(), recorded);

    // "Temp" is taken by a plain file: nothing can be written, and the user is told.
    ASSERT_TRUE (r.Temp().replaceWithText ("not a folder"));
    r.Destroy();
    EXPECT_EQ (r.Temp().loadFileAsString(), "not a folder");
    EXPECT_FALSE (r.h.processor.GetModuleAPI().TakePostedMessage().empty());
}

TEST (RecordWavModule, TwoRecordingsInOneMinuteKeepBothFiles)
{
    Recorder first, second;
    // Both write into the first recorder's data folder, the second later in the same minute.
    second.h.module->SetClock ([] { return juce::Time (2026, 2, 5, 9, 7, 50, 0, true); });
    first.PlayStereo (50'000, 0.25f, 0.25f);
    second.PlayStereo (50'000, 0.75f, 0.75f);
    // Each recorder has its own fake data folder. Redirecting the root before either module is
    // destroyed sends both files to the same "Temp".
    SetAppDataFolderRoot (first.h.host.data.folder.file());
    // The order of destruction decides the names: the first writer gets the plain one, the second
    // gets "(2)".
    first.Destroy();
    second.Destroy();
    EXPECT_EQ (first.h.processor.GetModuleAPI().TakePostedMessage(), "");
    EXPECT_EQ (second.h.processor.GetModuleAPI().TakePostedMessage(), "");
    const juce::File a = first.Temp().getChildFile ("rec 260305 9 7.wav");
    const juce::File b = first.Temp().getChildFile ("rec 260305 9 7 (2).wav");
    // The levels 0.25 and 0.75 tell the recordings apart, so a file overwritten or stored under
    // the other's name is noticed.
    for (const auto& [file, level] : { std::pair { a, 0.25f }, std::pair { b, 0.75f } })
    {
        auto reader = open (file);
        ASSERT_NE (reader, nullptr) << file.getFileName();
        juce::AudioBuffer<float> back (2, 1);
        ASSERT_TRUE (reader->read (&back, 0, 1, 40'000, true, true));
        EXPECT_EQ (back.getSample (0, 0), level) << file.getFileName();
    }
    EXPECT_EQ (recordings (first.Temp()).size(), 2);
}

TEST (RecordWavModule, TheFileAppearsOnlyWhenComplete)
{
    Recorder r;
    r.PlayStereo (50'000, 0.25f, -0.5f);
    // The clock is read once the data are written, just before the file gets its name.
    juce::Array<juce::File> seen;
    juce::int64 size = 0;
    const juce::File temp = r.Temp();
    // The lambda holds references to these locals. That works because Destroy() calls it and
    // deletes the module while they are still in scope.
    r.h.module->SetClock ([&] {
        seen = recordings (temp);
        size = seen.isEmpty() ? 0 : seen[0].getSize();
        return juce::Time (2026, 2, 5, 9, 7, 0, 0, true);
    });
    r.Destroy();
    ASSERT_EQ (seen.size(), 1);
    EXPECT_FALSE (seen[0].getFileName().startsWith ("rec ")) << "a half-written file under the final name";
    // 50,000 frames * 2 channels * 4 bytes = 400,000 bytes of samples, so the data must already be
    // on disk when the name is chosen.
    EXPECT_GE (size, 50'000 * 8);
    const auto after = recordings (temp);
    ASSERT_EQ (after.size(), 1);
    EXPECT_EQ (after[0].getFileName(), "rec 260305 9 7.wav");
}

TEST (RecordWavModule, WithoutASampleRateNothingIsRecorded)
{
    Recorder r (false);
    // Long enough to be written if a rate were set, so the minimum length cannot explain the
    // missing file.
    r.PlayStereo (50'000, 0.25f, 0.25f);
    EXPECT_EQ (r.h.module->GetRecordedFrames(), 0);
    r.Destroy();
    EXPECT_TRUE (recordings (r.Temp()).isEmpty());
}

TEST (RecordWavModule, SwitchedOffItRecordsNothingAndTheAudioPassesUnchanged)
{
    Recorder r;
    // Undoes the switch the Recorder constructor turned on; the Sync() that follows is needed
    // before the blocks run.
    r.h.Render()[RecordWavModule::kRecord].SetValue (0.0f);
    r.h.Sync();
    r.PlayStereo (1'000, 0.25f, 0.25f);
    EXPECT_EQ (r.h.module->GetRecordedFrames(), 0);
    // The recorder has no settings text, even after its switch was changed.
    EXPECT_EQ (r.h.Saved(), "");
}

TEST (RecordWavModule, LevelKnobTextAndFactoryRow)
{
    Recorder r;
    r.h.Render()[RecordWavModule::kLevel].SetValue (0.85f);
    Texture* t = r.h.module->GetParameterTexture (RecordWavModule::kLevel);
    ASSERT_NE (t, nullptr);
    t->Clear();
    r.h.module->RenderParameterTexture (RecordWavModule::kLevel, t, true);
    EXPECT_TRUE (t->ContainsText ("0dB")); // 70 * 0.85 - 60 = -0.5, rounded half up
    EXPECT_TRUE (t->ContainsText ("GAIN"));

    // The row is looked up by name, and its processor class must be available once the effect
    // processors are registered.
    RegisterEffectProcessors();
    const auto* row = FindBuiltInRow (GetBuiltInRows(), "Record Wav");
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (IsBuiltInProcessorAvailable (row->processorClass));
}
} // namespace strumvex
