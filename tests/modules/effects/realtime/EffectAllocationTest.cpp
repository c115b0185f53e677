// The mixer, the gain modules, ZovozUriv, the VA ladder, the WOOG filter, the overdrive and the pitch
// shifter allocate nothing and take no lock that waits on the audio thread once their buses exist;
// the Prepare of ZovozUriv and of the ladder, which the host runs on the audio thread, neither. The
// delay, flanger, chorus and tube amp neither per block, knob changes taken at block start included.
// The reverb and cabinet neither per block, the block that takes a new response's processor and the
// tail hand-overs included, and build nothing in Prepare (they only wake the build thread). This
// binary runs them under the audio-thread guard; it is a binary of its own because the guard
// replaces the C library's allocator and lock functions for the whole program.
#include "modules/HostedModuleSupport.h"
#include "modules/effects/ATKChorusModule.h"
#include "modules/effects/AudioDeviceModule.h"
#include "modules/effects/BackingMediaModule.h"
#include "modules/effects/LatencyMeasureModule.h"
#include "modules/effects/RecordWavModule.h"
#include "media/ResourceLocation.h"
#include "modules/effects/ATKDelayModule.h"
#include "modules/effects/BungeeModule.h"
#include "modules/effects/ConvolverModule.h"
#include "modules/effects/ReverbModule.h"
#include "modules/effects/GainModule.h"
#include "modules/effects/MDAFlangerModule.h"
#include "modules/effects/PreAmpModule.h"
#include "modules/effects/MixerModule.h"
#include "modules/effects/NAMModule.h"
#include "engine/JuceOstinelQueue.h"
#include "common/TestSupport.h"
#include "modules/effects/OverdriveModule.h"
#include "modules/effects/StringGainModule.h"
#include "modules/effects/VALadderModule.h"
#include "modules/effects/WernerMoogModule.h"
#include "modules/effects/ZovozUrivModule.h"

#include "common/AudioThreadGuard.h"
#include "common/Mp3Frames.h"
#include "media/MediaFileReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace strumvex
{
namespace
{
void FillStrings (AudioBus& bus, int b)
{
    auto& hex = bus.MakeStrings();
    bus.layout = AudioBus::kStrings;
    bus.sampleCount = 128;
    hex.frames = 128;
    for (int c = 0; c < 8; ++c)
    {
        hex.channels[c / 2].count = 128;
        std::fill_n (hex.Channel (c), 128, 0.01f * (float) ((b + c) % 7));
    }
}

OstinelFrame VoiceFrame()
{
    OstinelFrame frame;
    frame.controllers.reserve (128);
    frame.AddVoice (1, 2, 57, 30.0f, false);
    frame.AddVoice (2, -1, 64, 30.0f, false);
    return frame;
}
} // namespace

TEST (EffectAllocation, MixerAndGainsAllocateNothingAfterTheirFirstBlock)
{
    test::HostedModule<Mixer::MixerModule> mixer ("chainA :\n{\ngain : 0.80\n}\n");
    test::HostedModule<GainModule> gain;
    test::HostedModule<StringGainModule> strings;
    mixer.module->Prepare (false, 48000, 128);
    OstinelFrame frame = VoiceFrame();
    AudioBus mixBus, gainBus, stringBus;
    for (int b = 0; b < 48; ++b)
    {
        FillStrings (mixBus, b);
        FillStrings (gainBus, b);
        FillStrings (stringBus, b);
        const int events = test::OnAudioThread ([&] {
            mixer.module->Process (mixBus, &frame, nullptr);
            gain.module->ProcessFrame (&frame);
            gain.module->ProcessAudio (gainBus, &frame, nullptr);
            strings.module->ProcessFrame (&frame);
            strings.module->Process (stringBus, &frame, nullptr);
        });
        if (b > 0)
            ASSERT_EQ (events, 0) << "block " << b << "\n"
                                  << test::AudioThreadGuard::Report();
    }
}

namespace
{
// Prepare (which the host runs on the audio thread) and Process of a stereo effect, rates changing.
template <typename Module>
void ExpectPrepareAndProcessWithoutAllocating()
{
    test::HostedModule<Module> z;
    AudioBus bus;
    bus.MakeStereo();
    bus.sampleCount = 128;
    OstinelFrame frame;
    for (int b = 0; b < 32; ++b)
    {
        auto& stereo = bus.MakeStereo();
        stereo.count = 128;
        std::fill_n (stereo.left, 128, 0.1f * (float) (b % 5));
        const int events = test::OnAudioThread ([&] {
            if (b % 8 == 0)
                z.module->Prepare (false, b % 16 == 0 ? 48000 : 44100, 128);
            z.module->Process (bus, &frame, nullptr);
        });
        ASSERT_EQ (events, 0) << "block " << b << "\n"
                              << test::AudioThreadGuard::Report();
    }
}
} // namespace

TEST (EffectAllocation, ZovozUrivPreparesAndProcessesWithoutAllocating)
{
    ExpectPrepareAndProcessWithoutAllocating<ZovozUriv::ZovozUrivModule>();
}

TEST (EffectAllocation, VALadderPreparesAndProcessesWithoutAllocating)
{
    ExpectPrepareAndProcessWithoutAllocating<VALadderModule>();
}

namespace
{
// Prepares the module, then runs stereo and mono blocks with a knob turned before every block.
template <typename Module>
void ExpectNoAllocationPerBlock (int knobs)
{
    test::HostedModule<Module> h;
    h.Sync();
    h.module->Prepare (false, 48000, 128);
    AudioBus stereoBus, monoBus;
    stereoBus.MakeStereo();
    // The flanger and chorus make a mono bus stereo: the bus's stereo block exists from the start.
    monoBus.MakeStereo();
    monoBus.MakeMono();
    OstinelFrame frame;
    for (int b = 0; b < 40; ++b)
    {
        h.module->SetParameter (b % knobs, 0.05 + 0.02 * b);
        auto& stereo = stereoBus.MakeStereo();
        stereoBus.sampleCount = stereo.count = 128;
        auto& mono = monoBus.MakeMono();
        monoBus.sampleCount = mono.count = 128;
        for (int i = 0; i < 128; ++i)
            stereo.left[i] = stereo.right[i] = mono.samples[i] = 0.3f * (float) std::sin (0.07 * (b * 128 + i));
        const int events = test::OnAudioThread ([&] {
            h.module->Process (stereoBus, &frame, nullptr);
            h.module->Process (monoBus, &frame, nullptr);
        });
        ASSERT_EQ (events, 0) << "block " << b << "\n"
                              << test::AudioThreadGuard::Report();
    }
}
} // namespace

TEST (EffectAllocation, DelayFlangerChorusAndTubeAmpAllocateNothingPerBlock)
{
    ExpectNoAllocationPerBlock<ATKDelayModule> (4);
    ExpectNoAllocationPerBlock<MDAFlangerModule> (3);
    ExpectNoAllocationPerBlock<ATKChorusModule> (3);
    ExpectNoAllocationPerBlock<PreAmpModule> (4);
}

namespace
{
// Blocks of 128 through a convolution module, a new response published every 40 blocks (on this
// thread, between blocks, as the face does) and taken by the next block.
template <typename Module>
void ExpectConvolutionWithoutAllocating (const std::function<void (Module&, int)>& newResponse)
{
    test::HostedModule<Module> h;
    h.Render()[0].SetValue (1.0f);
    h.Sync();
    AudioBus bus;
    bus.MakeStereo();
    OstinelFrame frame;
    for (int b = 0; b < 200; ++b)
    {
        if (b % 40 == 39)
            newResponse (*h.module, b);
        auto& stereo = bus.MakeStereo();
        bus.sampleCount = stereo.count = 128;
        for (int i = 0; i < 128; ++i)
            stereo.left[i] = stereo.right[i] = 0.3f * (float) std::sin (0.05 * (b * 128 + i));
        const int events = test::OnAudioThread ([&] {
            if (b == 100)
                h.module->Prepare (false, 48000, 128);
            h.module->Process (bus, &frame, nullptr);
        });
        ASSERT_EQ (events, 0) << "block " << b << "\n"
                              << test::AudioThreadGuard::Report();
    }
}
} // namespace

TEST (EffectAllocation, ReverbAndCabinetAllocateNothingPerBlock)
{
    ExpectConvolutionWithoutAllocating<ReverbModule> ([] (ReverbModule& m, int b) { m.SelectEntry (std::to_string (DefaultReverbSeed + (uint64_t) b)); });
    ExpectConvolutionWithoutAllocating<ConvolverModule> ([] (ConvolverModule& m, int b) { m.SelectEntry (std::to_string (1000 + b)); });
}

TEST (EffectAllocation, ReverbTailHandOversNeitherWaitNorLock)
{
    // A room longer than two tail blocks, played for six: every hand-over to the convolvers'
    // tail threads (faster than real time, so some find the tail block unfinished) on the guard.
    test::HostedModule<ReverbModule> h;
    h.Sync();
    h.module->Prepare (false, 48000, 128);
    h.module->SelectEntry (std::to_string (DefaultReverbSeed));
    ASSERT_GT (h.module->GetResponse().getNumSamples(), 2 * 8192);
    AudioBus bus;
    bus.MakeStereo();
    OstinelFrame frame;
    for (int b = 0; b < 6 * 8192 / 128; ++b)
    {
        auto& stereo = bus.MakeStereo();
        bus.sampleCount = stereo.count = 128;
        for (int i = 0; i < 128; ++i)
            stereo.left[i] = stereo.right[i] = 0.3f * (float) std::sin (0.05 * (b * 128 + i));
        const int events = test::OnAudioThread ([&] { h.module->Process (bus, &frame, nullptr); });
        ASSERT_EQ (events, 0) << "block " << b << "\n"
                              << test::AudioThreadGuard::Report();
    }
    ASSERT_NE (h.module->GetActiveProcessor(), nullptr);
}
} // namespace strumvex

namespace strumvex
{
namespace
{
// Runs blocks through a module with a knob moving every block and the bus layout changing between
// mono, stereo and strings; Prepare (audio thread in the host) runs every tenth block.
template <typename Module>
void ExpectNoAllocationAcrossLayouts (int knob, int prepareRate)
{
    test::HostedModule<Module> h;
    h.module->Prepare (false, 48000, 128);
    AudioBus bus;
    bus.sampleCount = 128;
    bus.MakeStrings();
    bus.MakeStereo();
    bus.MakeMono();
    OstinelFrame frame;
    for (int b = 0; b < 60; ++b)
    {
        h.Render()[knob].SetValue (0.5f + 0.5f * (float) std::sin (0.3 * b));
        h.Sync();
        const int layout = (b / 4) % 3;
        if (layout == 0)
            std::fill_n (bus.MakeMono().samples, 128, 0.2f * (float) std::sin (0.1 * b));
        else if (layout == 1)
            std::fill_n (bus.MakeStereo().left, 128, 0.3f * (float) std::sin (0.1 * b));
        else
            FillStrings (bus, b);
        bus.sampleCount = 128;
        const int events = test::OnAudioThread ([&] {
            if (b % 10 == 9)
                h.module->Prepare (false, prepareRate, 128);
            h.module->Process (bus, &frame, nullptr);
        });
        ASSERT_EQ (events, 0) << "block " << b << "\n"
                              << test::AudioThreadGuard::Report();
    }
}
} // namespace

TEST (EffectAllocation, OverdriveSwitchesBanksWithoutAllocating)
{
    ExpectNoAllocationAcrossLayouts<OverdriveModule> (OverdriveModule::kDrive, 44100);
}

TEST (EffectAllocation, WernerMoogPreparesAndProcessesWithoutAllocating)
{
    ExpectPrepareAndProcessWithoutAllocating<WernerMoogModule>();
    ExpectNoAllocationAcrossLayouts<WernerMoogModule> (WernerMoogModule::kCutoff, 44100);
}

TEST (EffectAllocation, PitchShifterRestartsAndShiftsWithoutAllocating)
{
    ExpectNoAllocationAcrossLayouts<BungeeModule> (BungeeModule::kPitch, 48000);
    ExpectNoAllocationAcrossLayouts<BungeeModule> (BungeeModule::kPitch, 44100);
}

// A neural amp lane with a WaveNet model at 48 kHz in a 44.1 kHz engine (the resampler's uneven model
// blocks), followed by both kinds of tone stack, and the audio side's queue exchange: nothing is
// allocated in any block, the first included.
TEST (EffectAllocation, NeuralAmpLaneToneStacksAndQueueExchange)
{
    Processor lane;
    lane.prepareToPlay (44100.0, 128);
    ASSERT_TRUE (lane.LoadModel (test::fixture ("nam/wavenet.nam").getFullPathName().toStdString()));
    auto basic = NAMModule::MakeToneStack (1, 44100.0);
    auto twin = NAMModule::MakeToneStack (4, 44100.0);
    JuceOstinelQueue queue (2);
    AudioBus bus;
    bus.sampleCount = 128;
    bus.MakeStereo().count = 128;
    bus.MakeMono().count = 128;
    juce::AudioBuffer<float> buffer (1, 128);
    juce::MidiBuffer midi;
    std::vector<float> scratch (256);
    for (int b = 0; b < 300; ++b)
    {
        for (int i = 0; i < 128; ++i)
            buffer.setSample (0, i, 0.3f * std::sin (0.05f * (float) (b * 128 + i)));
        const int events = test::OnAudioThread ([&] {
            lane.UpdateControls (b < 100 ? 0.5f : 0.8f, 0.2f, 0.5f);
            lane.processBlock (buffer, midi);
            basic->SetParams (b < 100 ? 0.5f : 0.9f, 0.3f, 0.6f);
            basic->Process (buffer.getWritePointer (0), 128);
            twin->SetParams (0.2f, b < 100 ? 0.5f : 0.9f, 0.6f);
            twin->Process (buffer.getWritePointer (0), 128);
            queue.ExchangeBus (bus);
            queue.Read (scratch.data(), 128); // the worker's side
            queue.Read (scratch.data(), 128);
            queue.Write2 (scratch.data(), 128);
            queue.Write2 (scratch.data(), 128);
        });
        ASSERT_EQ (events, 0) << "block " << b << "\n"
                              << test::AudioThreadGuard::Report();
    }
}

// The recorder, the latency display, the audio device input (main input and its own device's FIFO)
// and a backing track neither allocate nor lock in any block, the one that starts playback included.
TEST (EffectAllocation, RecorderLatencyDeviceAndBackingTrackAllocateNothingPerBlock)
{
    test::HostedModule<RecordWavModule> recorder;
    recorder.processor.Prepare (48000, 128);
    recorder.Render()[RecordWavModule::kRecord].SetValue (1.0f);
    recorder.Sync();
    test::HostedModule<LatencyMeasureModule> latency;
    test::HostedModule<AudioDeviceModule> device ("enable : 1.00\n");
    device.Sync();

    juce::AudioFormatManager formats;
    RegisterMediaFormats (formats);
    juce::File track;
    test::HostedModule<BackingMediaModule> backing ("", nullptr, [&] (test::TestHost& host) {
        track = host.data.folder.child ("track.wav");
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (track.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> buffer (2, 44100);
        for (int i = 0; i < 44100; ++i)
            buffer.setSample (0, i, 0.1f), buffer.setSample (1, i, -0.1f);
        writer->writeFromAudioSampleBuffer (buffer, 0, 44100);
        host.services.engine.makeResourceLocation = [&] (const std::string&, ModuleAPI&) {
            return new WindowsResourceLocation (host.data.folder.path(), formats);
        };
    });
    backing.processor.Prepare (48000, 128);
    backing.Sync();
    backing.module->OpenMedia (track.getFullPathName().toStdString());
    backing.host.services.engine.transport.playing = true;

    OstinelFrame frame = VoiceFrame();
    AudioBus recordBus, latencyBus, deviceBus, backingBus;
    std::vector<float> deviceSamples (128, 0.25f);
    const float* deviceChannels[] = { deviceSamples.data() };
    float fifoBlock[kMaxBlockSamples] {};
    for (int b = 0; b < 48; ++b)
    {
        FillStrings (recordBus, b);
        backingBus.MakeStereo();
        backingBus.sampleCount = 128;
        deviceBus.MakeMono();
        deviceBus.sampleCount = 128;
        const int events = test::OnAudioThread ([&] {
            recorder.module->Process (recordBus, &frame, nullptr);
            latency.module->Process (latencyBus, &frame, nullptr);
            device.module->Process (deviceBus, &frame, nullptr);
            device.module->audioDeviceIOCallbackWithContext (deviceChannels, 1, nullptr, 0, 128, {});
            device.module->ReadDeviceBlock (fifoBlock, 128);
            backing.module->Process (backingBus, &frame, nullptr);
        });
        ASSERT_EQ (events, 0) << "block " << b << "\n"
                              << test::AudioThreadGuard::Report();
    }
    EXPECT_EQ (fifoBlock[3], 0.25f);
    EXPECT_NE (backingBus.stereo->left[3], 0.0f) << "the track plays";
    EXPECT_EQ (recorder.module->GetRecordedFrames(), 48 * 128);
}

// An MP3 backing track plays through thousands of frames, from the block that starts it, converted
// to the engine's rate, without allocating or locking.
TEST (EffectAllocation, Mp3BackingTrackPlaysWithoutAllocatingOrLocking)
{
    juce::AudioFormatManager formats;
    RegisterMediaFormats (formats);
    juce::File track;
    test::HostedModule<BackingMediaModule> backing ("", nullptr, [&] (test::TestHost& host) {
        track = host.data.folder.child ("track.mp3");
        track.replaceWithData (test::ArbitraryMp3Frames (2400, 5).data(), 2400 * 417);
        host.services.engine.makeResourceLocation = [&] (const std::string&, ModuleAPI&) {
            return new WindowsResourceLocation (host.data.folder.path(), formats);
        };
    });
    backing.processor.Prepare (48000, 128);
    backing.Sync();
    backing.module->OpenMedia (track.getFullPathName().toStdString());
    ASSERT_NE (backing.module->GetPlayer(), nullptr);
    ASSERT_TRUE (backing.module->GetPlayer()->HasAudio());
    backing.host.services.engine.transport.playing = true;
    OstinelFrame frame;
    AudioBus bus;
    float loudest = 0.0f;
    // 2400 frames of 1152 samples at 44.1 kHz: some 60 seconds, 23,000 blocks at 48 kHz.
    for (int b = 0; b < 2400 * 1152 / 128; ++b)
    {
        bus.MakeStereo();
        bus.sampleCount = 128;
        const int events = test::OnAudioThread ([&] { backing.module->Process (bus, &frame, nullptr); });
        ASSERT_EQ (events, 0) << "block " << b << "\n"
                              << test::AudioThreadGuard::Report();
        loudest = std::max (loudest, std::abs (bus.stereo->left[7]));
    }
    EXPECT_GT (loudest, 0.0f) << "the track plays";
}

// Ten seconds of recording, twice the lead the recorder's buffers are touched ahead by: the audio
// thread writes no fresh page of them (each would be a page fault, the kernel clearing a page).
TEST (EffectAllocation, RecorderWritesNoFreshPage)
{
    if (! test::AudioThreadGuard::Counts())
        GTEST_SKIP() << "the sanitizer's runtime owns the allocator";
    test::HostedModule<RecordWavModule> recorder;
    recorder.processor.Prepare (44100, 128);
    recorder.Render()[RecordWavModule::kRecord].SetValue (1.0f);
    recorder.Sync();
    ASSERT_GE (recorder.module->GetReadyFrames(), RecordWavModule::kLeadFrames);
    OstinelFrame frame;
    AudioBus bus;
    long faults = 0;
    for (int b = 0; b < 10 * 44100 / 128; ++b)
    {
        auto& stereo = bus.MakeStereo();
        bus.sampleCount = stereo.count = 128;
        std::fill_n (stereo.left, 128, 0.01f * (float) (b % 9));
        const int events = test::OnAudioThread ([&] { recorder.module->Process (bus, &frame, nullptr); });
        ASSERT_EQ (events, 0) << "block " << b << "\n"
                              << test::AudioThreadGuard::Report();
        // The code's own pages fault on the first block.
        if (b > 0)
            faults += test::AudioThreadGuard::PageFaults();
        // Faster than real time: the helper is given the time it has when the blocks come at pace.
        if (b % 344 == 343)
            for (int wait = 0; wait < 200 && recorder.module->GetReadyFrames() < recorder.module->GetRecordedFrames() + RecordWavModule::kLeadFrames; ++wait)
                juce::Thread::sleep (5);
    }
    EXPECT_EQ (faults, 0);
    EXPECT_EQ (recorder.module->GetRecordedFrames(), 10 * 44100 / 128 * 128);
}
} // namespace strumvex
