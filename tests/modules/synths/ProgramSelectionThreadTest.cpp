// The face chooses programs on the interface thread while Process runs on the audio thread: the
// choice reaches the engine at a block start, and the two threads share nothing unguarded.
#include "modules/HostedModuleSupport.h"
#include "modules/synths/DX10SynthModule.h"
#include "modules/synths/JX10SynthModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace strumvex
{
namespace
{
template <typename Module>
void SelectWhileProcessing (int numPrograms)
{
    test::HostedModule<Module> h;
    h.module->Prepare (false, 48000, 128);
    h.Sync();
    std::atomic<bool> done { false };
    std::thread face ([&] {
        int i = 0;
        while (! done.load())
        {
            auto& selector = h.module->GetProgramSelector();
            selector.DoAction (i % numPrograms);
            EXPECT_EQ (selector.SelectedIndex(), i % numPrograms);
            EXPECT_FALSE (selector.GetItemName (i % numPrograms).empty());
            h.module->RenderParameterTexture (i % 16, h.module->GetParameterTexture (i % 16), false);
            ++i;
            std::this_thread::yield();
        }
    });

    AudioBus bus;
    bus.sampleCount = 128;
    OstinelFrame frame;
    ASSERT_TRUE (frame.AddVoice (1, 0, 45, 50.0f, false));
    frame.voices[0].age = 1;
    for (int b = 0; b < 600; ++b)
    {
        h.module->Process (bus, &frame, nullptr);
        frame.voices[0].age++;
        for (int s = 0; s < 128; s += 32)
            ASSERT_TRUE (std::isfinite (bus.stereo->left[s]));
    }
    done.store (true);
    face.join();

    // Once the face stops, the next block takes its last choice.
    const int last = h.module->CurrentProgram();
    h.module->Process (bus, &frame, nullptr);
    EXPECT_EQ (h.module->Engine().currentProgram, last);
}
} // namespace

TEST (ProgramSelectionThreads, JX10FaceChoosesProgramsWhileProcessRuns)
{
    SelectWhileProcessing<JX10SynthModule> (JX10::kNumPrograms);
}

TEST (ProgramSelectionThreads, DX10FaceChoosesProgramsWhileProcessRuns)
{
    SelectWhileProcessing<DX10SynthModule> (DX10::kNumPrograms);
}
} // namespace strumvex
