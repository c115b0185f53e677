// Harmonics, Whammy and Unison in one chain of the real output stage, behind a module that asks for
// resynthesis: their settings meet in one deep buffer and the equaliser renders them.
#include "engine/DeepAmpWiring.h"
#include "../../engine/OutputStageFakes.h"
#include "modules/HostedModuleSupport.h"
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/vudu/DeepHarmonicsModule.h"
#include "modules/vudu/DeepSteeringModules.h"
#include "modules/vudu/ResynthEQ.h"
#include "modules/vudu/VuduTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
using test::FakeStagePlayer;

TEST (SteeringChainOutputStage, HarmonicsWhammyAndUnisonMeetInOneBufferAndDropAnOctave)
{
    // Must come before Prepare, which builds the equaliser. The setting is global, so it is
    // cleared again once the audio has been rendered.
    SetResynthEQMaker (&ResynthEQ::Make);
    test::HostedModule<DeepHarmonicsModule> harmonics;
    test::HostedModule<DeepWhammyModule> whammy;
    test::HostedModule<DeepUnisonModule> unison;
    // The two ends of the control range: 0 becomes -10 dB, a gain of 0.316, and 1 becomes +10 dB,
    // a gain of 3.162. The index is the harmonic's number.
    harmonics.Render()[1].SetValue (0.0f);
    harmonics.Render()[2].SetValue (1.0f);
    harmonics.Sync();
    // The lowest position stands for a shift of -12 semitones, one octave down.
    whammy.Render()[DeepWhammyModule::kWhammy].SetValue (0.0f);
    whammy.Sync();
    // Unison is not changed, so the 0.5 expected below is its default setting.
    unison.Sync();

    test::TestHost host;
    DeepAmpWiring wiring { host.api };
    wiring.Prepare (48000.0);
    FakeStagePlayer player;
    player.root.children.push_back (PatchGraphNode (1001));
    DeepBuffer seen;
    // Wraps a real module as the behaviour of a fake one. It holds the module by reference, so the
    // hosted modules are declared before the player and outlive it.
    auto run = [] (QuillmarModule& m) {
        return [&m] (AudioBus& bus, OstinelFrame* frame, const uint8_t* status) { return m.ProcessAudio (bus, frame, status); };
    };
    auto& sustain = player.Add (5, "Sustainer");
    sustain.acceptsDeep = true;
    sustain.behaviour = [] (AudioBus& bus, OstinelFrame* frame, const uint8_t* status) {
        if (DeepBuffer* deep = bus.MakeDeep (status))
            deep->resynthesize = true;
        return frame;
    };
    auto& h = player.Add (6, "Harmonics");
    h.acceptsDeep = true;
    h.behaviour = run (*harmonics.module);
    auto& w = player.Add (7, "Whammy");
    w.acceptsDeep = true;
    w.behaviour = run (*whammy.module);
    auto& u = player.Add (8, "Unison");
    u.acceptsDeep = true;
    u.behaviour = [&] (AudioBus& bus, OstinelFrame* frame, const uint8_t* status) {
        OstinelFrame* out = unison.module->ProcessAudio (bus, frame, status);
        if (const DeepBuffer* deep = bus.GetDeep())
            seen = *deep;
        return out;
    };
    player.root.children.push_back (FakeStagePlayer::Row ({ 5, 6, 7, 8 }));

    const auto tone = test::eightHarmonicPluck (220.0, 1.2, 48000.0, 0.5, 0.0, 0.5);
    OstinelFrame live;
    // Note 57 is 220 Hz, the pitch of the tone; a voice on another note would put the harmonic
    // gains on the wrong partials.
    live.voices[live.numVoices++] = OstinelFrame::Voice (7, 57, 57.0f, 50.0f, 0.5f, false, -1);
    AudioBus input, output;
    std::vector<float> left;
    for (size_t b = 0; b + 128 <= tone.size(); b += 128)
    {
        input.sampleCount = output.sampleCount = 128;
        std::copy_n (tone.data() + b, 128, input.MakeMono().samples);
        output.layout = AudioBus::kNone;
        wiring.Process (player, input, output, &live, 0, 48000);
        left.insert (left.end(), output.stereo->left, output.stereo->left + 128);
        // Keeps pitch and level constant, so the voice does not end while the tone is still being
        // measured.
        live.voices[0].Update (live.voices[0].sourcePitch, live.voices[0].GetPitch(), 50.0f, 0.5f);
    }
    SetResynthEQMaker (nullptr);

    EXPECT_TRUE (seen.resynthesize);
    EXPECT_NEAR (seen.harmonicGains[1], 0.316f, 1e-3f);
    EXPECT_NEAR (seen.harmonicGains[2], 3.162f, 1e-3f);
    EXPECT_FLOAT_EQ (seen.pitchShift, -12.0f);
    EXPECT_TRUE (seen.pitchShiftRequested);
    EXPECT_FLOAT_EQ (seen.unison, 0.5f);
    EXPECT_EQ (player.contexts[0].status, 1);

    auto magnitude = [&] (double hz) { return test::TailMagnitudeAt (left, 8192, hz, 48000.0); };
    // The 220 Hz note sounds an octave down: its fundamental (lowered 10 dB) at 110 Hz, its second
    // harmonic (raised 10 dB) at 220 Hz, and no partial between.
    EXPECT_GT (magnitude (110.0), 5.0 * magnitude (165.0));
    // 55 Hz is two octaves below the played note, where the fundamental would land if the shift
    // were applied twice.
    EXPECT_GT (magnitude (110.0), 5.0 * magnitude (55.0));
    // The pluck's second harmonic starts at half the fundamental, and the gains favour it by 3.162
    // / 0.316, about 10. That makes it roughly 5 times as strong, a little less in the tail
    // because it decays faster, hence the limit of 3.
    EXPECT_GT (magnitude (220.0), 3.0 * magnitude (110.0));
    // Without the shift the raised second harmonic would sit at 440 Hz. Shifted, only the unraised
    // fourth harmonic falls there, so it has to be much weaker than 220 Hz.
    EXPECT_GT (magnitude (220.0), 5.0 * magnitude (440.0));
}
} // namespace
} // namespace strumvex
