// The resynthesis equaliser inside the real output stage: a chain module asks for resynthesis and
// lowers the second harmonic; the stage renders the chain through the registered equaliser.
#include "engine/DeepAmpWiring.h"
#include "../../engine/OutputStageFakes.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/vudu/ResynthEQ.h"
#include "modules/vudu/VuduTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
using test::FakeStageModule;
using test::FakeStagePlayer;

// Registers the maker for the length of one scope. The registration is global, so the destructor
// clears it again and later tests do not find an equaliser they never asked for.
struct MakerRegistration
{
    MakerRegistration() { SetResynthEQMaker (&ResynthEQ::Make); }
    ~MakerRegistration() { SetResynthEQMaker (nullptr); }
};

// The second harmonic's magnitude over the fundamental's in the stage's left output.
double secondHarmonicRatio (float gain)
{
    // Declared before the wiring: Prepare builds the equaliser, so the maker must be set by then.
    // Locals are destroyed in reverse order, so the maker also stays registered until the wiring
    // is gone.
    MakerRegistration registration;
    test::TestHost host;
    DeepAmpWiring wiring { host.api };
    wiring.Prepare (48000.0);
    FakeStagePlayer player;
    player.root.children.push_back (PatchGraphNode (1001));
    FakeStageModule& module = player.Add (5, "Harmonics");
    module.acceptsDeep = true;
    module.behaviour = [gain] (AudioBus& bus, OstinelFrame* frame, const uint8_t* status) {
        if (DeepBuffer* deep = bus.MakeDeep (status))
        {
            deep->resynthesize = true;
            deep->swell = 0.0001f; // keeps the dry signal out of the measurement
            deep->harmonicGains[2] = gain;
        }
        return frame;
    };
    player.root.children.push_back (FakeStagePlayer::Row ({ 5 }));
    EXPECT_NE (wiring.GetResynthesis (0)->GetEqualiser(), nullptr) << "built when the stage is prepared";

    const auto tone = test::eightHarmonicPluck (110.0, 1.2, 48000.0, 0.5, 0.0, 0.5);
    OstinelFrame live;
    // Note 45 is 110 Hz, the fundamental of the tone below. The voice has to name the pitch that
    // is really sounding, because the harmonics are counted from it.
    live.voices[live.numVoices++] = OstinelFrame::Voice (7, 45, 45.0f, 50.0f, 0.5f, false, -1);
    AudioBus input, output;
    std::vector<float> left;
    for (size_t b = 0; b + 128 <= tone.size(); b += 128)
    {
        input.sampleCount = output.sampleCount = 128;
        MonoBlock& mono = input.MakeMono();
        std::copy_n (tone.data() + b, 128, mono.samples);
        // Cleared before each block, so the kStereo check further down proves that this very call
        // wrote the output.
        output.layout = AudioBus::kNone;
        wiring.Process (player, input, output, &live, 0, 48000);
        EXPECT_EQ (output.layout, AudioBus::kStereo);
        left.insert (left.end(), output.stereo->left, output.stereo->left + 128);
        OstinelFrame::Voice& v = live.voices[0];
        v.Update (v.sourcePitch, v.GetPitch(), v.GetNewestLevel(), 0.5f);
    }
    EXPECT_EQ (player.contexts[0].status, 1) << "the chain went through the equaliser";
    EXPECT_GT (player.contexts[0].levels[0], 0.0f) << "the equaliser writes the chain's level";
    // Measures only the last 8192 samples, about 171 ms of the 1.2 s tone, so the start of the
    // note stays out of the result.
    auto magnitude = [&] (double hz) { return test::TailMagnitudeAt (left, 8192, hz, 48000.0); };
    // Dividing by the fundamental cancels the overall level, which makes the ratios of two
    // separate runs comparable.
    return magnitude (220.0) / magnitude (110.0);
}

TEST (ResynthesisOutputStage, TheEqualiserLowersAStringsHarmonic)
{
    const double plain = secondHarmonicRatio (1.0f);
    // -10 dB is a gain of about 0.316, so the ratio should fall to roughly a third. The limit of
    // 0.6 below leaves room for leakage and smoothing.
    const double lowered = secondHarmonicRatio (DBToGain (-10.0f, -100.0f));
    EXPECT_GT (plain, 0.05) << "the second harmonic is heard at unit gain";
    EXPECT_LT (lowered, 0.6 * plain) << plain << " -> " << lowered;
}
} // namespace
} // namespace strumvex
