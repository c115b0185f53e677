// A4 on the piano, the electric piano and the DX10 sounds at 440 Hz: their sample tables and phase
// steps meet the equal-tempered scale.
#include "modules/synths/engines/DX10.h"
#include "modules/synths/engines/PianoEngine.h"
#include "modules/synths/engines/mdaEPiano.h"

#include "common/SignalMeasures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
// One second of note 69 at velocity 100 (left + right, which takes out the stereo spread).
template <typename Engine>
std::vector<float> noteA4 (Engine& engine)
{
    juce::MidiBuffer on;
    on.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
    std::vector<float> out;
    float l[128], r[128];
    for (int b = 0; b < 44100 / 128; ++b)
    {
        engine.RenderBlock (l, r, 128, b == 0 ? on : juce::MidiBuffer());
        for (int i = 0; i < 128; ++i)
            out.push_back (l[i] + r[i]);
    }
    return out;
}
} // namespace

TEST (EnginePitch, NoteA4SoundsAt440Hz)
{
    // Each engine untuned: fine tuning in the middle, no random detuning, no vibrato.
    const std::pair<std::string, std::function<std::vector<float>()>> engines[] = {
        { "piano", [] {
             PianoEngine piano;
             piano.SetParameter (10, 0.0f);
             return noteA4 (piano);
         } },
        { "electric piano", [] {
             mdaEPiano piano;
             piano.SetParameter (10, 0.0f);
             return noteA4 (piano);
         } },
        { "DX10", [] {
             DX10 synth;
             synth.SetProgram (2); // "Jazz E.Piano": whole-number modulator ratio, no vibrato
             return noteA4 (synth);
         } },
    };
    for (const auto& [name, render] : engines)
    {
        const auto out = render();
        ASSERT_GT (test::Peak (out, 4410), 1e-3f) << name;
        const std::vector<float> settled (out.begin() + 4410, out.begin() + 4410 + 16384);
        EXPECT_NEAR (test::PeakFrequency (settled, 44100.0, 380.0, 500.0, 0.5), 440.0, 1.5) << name;
    }
}
} // namespace strumvex
