// Cost of encoding one 128-sample block of eight gliding MPE voices with every descriptor in use
// (strike, pressure, brightness, glide, release and four mapped controllers) and the send cache.
#include "modules/framework/hosting/EncodeFrameToMidi.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace
{
using namespace strumvex;

void encodeEightMpeVoices (benchmark::State& state)
{
    // The voices start in the first frame and glide through the others.
    constexpr int kFrames = 64;
    std::array<OstinelFrame, kFrames> frames;
    for (int b = 0; b < kFrames; ++b)
        for (int v = 0; v < 8; ++v)
        {
            const int note = 40 + 5 * v;
            const float pitch = (float) note + 0.4f * std::sin (0.3f * (float) b + (float) v);
            auto& voice = frames[(size_t) b].voices[frames[(size_t) b].numVoices++];
            voice = OstinelFrame::Voice (v + 1, note, pitch, 90.0f, 0.4f, false, v % 6);
            voice.age = b + 1;
        }

    ModulationDesc velocity (ModulationDesc::STRIKE), pressure (ModulationDesc::PRESSURE),
        brightness (ModulationDesc::BRIGHTNESS), glide, release, lfo (ModulationDesc::SINE);
    brightness.SetValue (1.0f);
    glide.SetValue (0.55f);
    release.SetValue (0.3f);
    std::array<ModulationDesc, 3> plain;
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i].SetValue (0.25f * (float) (i + 1));

    VoiceChannelMap voiceMap;
    MidiSendCache cache;
    OstinelFrame previous;
    juce::MidiBuffer out;
    out.ensureSize (8192);
    int b = 0;
    for (auto _ : state)
    {
        const OstinelFrame& frame = frames[(size_t) b];
        out.clear();
        EncodeFrameToMidi (frame, previous, voiceMap, 48, 12, 1, out, true, true, 1, 48000.0, 128, 2.0f, &velocity,
                           &pressure, &brightness, &glide, &release, 1, &plain[0], 7, &plain[1], 11, &plain[2], 20, &lfo,
                           &cache);
        previous = frame;
        benchmark::DoNotOptimize (out.data.getRawDataPointer());
        // Restart the script with a fresh map and cache so every pass begins with the notes' first block.
        if (++b == kFrames)
        {
            b = 0;
            voiceMap.Clear();
            cache.Reset();
            previous.numVoices = 0;
        }
    }
}
BENCHMARK (encodeEightMpeVoices);
} // namespace
