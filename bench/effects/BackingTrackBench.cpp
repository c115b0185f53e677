// One 128-sample block of a backing track: a stereo 16-bit WAV at 44.1 kHz played by the "Backing
// Track" module into a 48 kHz engine (so the transport source resamples). Counter "core_share" = time
// per block / block duration (2.67 ms): the share of one core the player takes while it plays.
#include "modules/effects/BackingMediaModule.h"

#include "media/MediaFileReader.h"
#include "media/ResourceLocation.h"
#include "modules/HostedModuleSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using namespace strumvex;

void writeTrack (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
    juce::AudioBuffer<float> buffer (2, 30 * 44100);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto s = 0.5f * (float) std::sin (0.05 * i);
        buffer.setSample (0, i, s);
        buffer.setSample (1, i, -s);
    }
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

void BM_BackingTrackBlock (benchmark::State& state)
{
    juce::AudioFormatManager formats;
    RegisterMediaFormats (formats);
    juce::File track;
    test::HostedModule<BackingMediaModule> h ("", nullptr, [&] (test::TestHost& host) {
        track = host.data.folder.child ("track.wav");
        writeTrack (track);
        host.services.engine.makeResourceLocation = [&] (const std::string&, ModuleAPI&) {
            return new WindowsResourceLocation (host.data.folder.path(), formats);
        };
    });
    h.processor.Prepare (48000, 128);
    h.Sync();
    h.module->OpenMedia (track.getFullPathName().toStdString());
    h.host.services.engine.transport.playing = true;
    AudioBus bus;
    bus.MakeStereo();
    bus.sampleCount = 128;
    OstinelFrame frame;
    int blocks = 0;
    for (auto _ : state)
    {
        h.module->Process (bus, &frame, nullptr);
        benchmark::DoNotOptimize (bus.stereo->left[5]);
        // Rewind well before the end of the file so every block plays.
        if (++blocks == 8000)
        {
            h.host.services.engine.transport.playing = false;
            h.module->Process (bus, &frame, nullptr);
            h.host.services.engine.transport.playing = true;
            blocks = 0;
        }
    }
    state.counters["core_share"] = benchmark::Counter ((double) state.iterations() * 128.0 / 48000.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_BackingTrackBlock);
} // namespace
