// Knobs turned on a drawing thread while the audio thread processes and prepares anew: every block runs
// on a complete set of values and the coefficients derived from exactly those values for the current
// rate. Built under ThreadSanitizer too.
#include "modules/vudu/DeepExpressorModule.h"

#include "modules/HostedModuleSupport.h"
#include "modules/vudu/VuduTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace strumvex
{
TEST (DeepExpressorThreads, KnobsTurnedWhileTheAudioThreadProcessesReachItAsWholeSets)
{
    using P = DeepExpressorEffect;
    test::HostedModule<DeepExpressorModule> hosted;
    DeepExpressorModule& module = *hosted.module;
    module.Prepare (false, 48000, 128);
    hosted.Sync();
    const auto input = test::eightHarmonicPluck (110.0, 0.5, 48000.0);

    std::atomic<bool> done { false };
    std::thread drawing ([&] {
        Sprite face (800, 400);
        MouseState mouse;
        for (int k = 0; ! done.load(); ++k)
        {
            // Each set moves several parameters together; a torn set would mix them.
            const double v = (k % 2) == 0 ? 0.0 : 1.0;
            module.SetParameterValue (P::kDynamics, v);
            module.SetParameterValue (P::kPlucktone, v);
            module.SetParameterValue (P::kNoisegate, v);
            module.SetParameterValue (P::kSubs, 1.0 - v);
            module.SetParameterValue (P::kAttack, v);
            module.Draw (face, mouse, nullptr);
            module.RenderParameterTexture (P::kSubs, module.GetParameterTexture (P::kSubs), true);
        }
    });

    OstinelFrame frame;
    test::addVoice (frame, 1, 45);
    AudioBus bus;
    int inconsistent = 0;
    int rate = 48000;
    for (int block = 0; block < 3000; ++block)
    {
        if (block == 1500)
        {
            // The host prepares anew at another rate while the knobs keep turning.
            rate = 44100;
            module.Prepare (false, rate, 128);
        }
        const size_t at = (size_t) (block % 180) * test::kVuduBlock;
        test::fillMono (bus, input.data() + at, test::kVuduBlock);
        module.Process (bus, &frame, nullptr);
        test::stepVoices (frame);
        const P::Settings& active = module.Expressor().Active();
        P::Settings expected = active;
        P::Derive (expected, rate, 50);
        if (expected.makeup != active.makeup || expected.tone.b0 != active.tone.b0 || expected.gateThreshold != active.gateThreshold
            || expected.subsGain != active.subsGain || expected.harmonicGain != active.harmonicGain || active.rate != rate)
            ++inconsistent;
        for (int i = 0; i < test::kVuduBlock; ++i)
            ASSERT_TRUE (std::isfinite (bus.stereo->left[i])) << block;
    }
    done.store (true);
    drawing.join();
    EXPECT_EQ (inconsistent, 0);
}
} // namespace strumvex
