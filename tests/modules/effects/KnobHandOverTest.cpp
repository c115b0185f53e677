// Knobs turned on a drawing thread while the audio thread prepares and processes the module: the
// thread build checks that the hand-over at block start shares nothing else.
#include "modules/effects/ATKChorusModule.h"
#include "modules/effects/ATKDelayModule.h"
#include "modules/effects/MDAFlangerModule.h"
#include "modules/effects/PreAmpModule.h"

#include "modules/HostedModuleSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace strumvex
{
namespace
{
template <typename Module>
void TurnKnobsWhileProcessing (int knobs)
{
    test::HostedModule<Module> h;
    h.Sync();
    h.module->Prepare (false, 44100, 128);
    std::atomic<bool> running { true };
    std::thread drawing ([&] {
        for (int turn = 0; running.load(); ++turn)
            h.module->SetParameter (turn % knobs, 0.5 + 0.45 * std::sin (0.1 * turn));
    });
    AudioBus bus;
    OstinelFrame frame;
    for (int b = 0; b < 300; ++b)
    {
        if (b == 150)
            h.module->Prepare (false, 48000, 128); // fresh units while the knobs keep turning
        auto& stereo = bus.MakeStereo();
        bus.sampleCount = stereo.count = 128;
        for (int i = 0; i < 128; ++i)
            stereo.left[i] = stereo.right[i] = 0.3f * (float) std::sin (0.05 * (b * 128 + i));
        h.module->Process (bus, &frame, nullptr);
        for (int i = 0; i < 128; ++i)
            ASSERT_TRUE (std::isfinite (bus.stereo->left[i])) << b;
    }
    running.store (false);
    drawing.join();
}
} // namespace

TEST (KnobHandOver, DelayFlangerChorusAndTubeAmpTakeKnobsAtBlockStart)
{
    TurnKnobsWhileProcessing<ATKDelayModule> (4);
    TurnKnobsWhileProcessing<MDAFlangerModule> (3);
    TurnKnobsWhileProcessing<ATKChorusModule> (3);
    TurnKnobsWhileProcessing<PreAmpModule> (4);
}
} // namespace strumvex
