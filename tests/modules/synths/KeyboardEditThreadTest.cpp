// The keyboards play on the audio thread while the interface and a loading thread change programs,
// values and states: the edits reach the engine at block starts and the threads share nothing
// unguarded.
#include "modules/framework/voice/AudioBus.h"
#include "modules/synths/EPianoSynth.h"
#include "modules/synths/PianoSynth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace strumvex
{
namespace
{
// Plays a keyboard synth on the test's own thread while a second thread keeps changing its
// programs, values and states, once for each of the two synth types. The threads share the synth
// and an atomic flag. The flag ends the editor's loop after the last block, and the join must come
// before the synth goes out of scope, because the editor holds it by reference. Texts must stay
// readable, saved states must keep their size and the output must stay finite.
template <typename Keyboard>
void EditWhilePlaying()
{
    Keyboard synth ("Keyboard", "");
    juce::MemoryBlock state;
    synth.GetState (state);
    std::atomic<bool> done { false };
    std::thread editor ([&] {
        int i = 0;
        while (! done.load())
        {
            synth.SetCurrentProgram (i % synth.GetNumPrograms());
            synth.SetParameter (i % 12, (i % 10) * 0.1);
            EXPECT_FALSE (synth.GetParameterText (i % 12).empty());
            EXPECT_FALSE (synth.GetCurrentProgramName().empty());
            if (i % 5 == 0)
                EXPECT_TRUE (synth.SetState (state.getData(), state.getSize()));
            juce::MemoryBlock saved;
            synth.GetState (saved);
            EXPECT_EQ (saved.getSize(), 76u);
            ++i;
            std::this_thread::yield();
        }
    });

    AudioBus bus;
    bus.sampleCount = 128;
    OstinelFrame frame;
    for (int b = 0; b < 400; ++b)
    {
        frame.Clear();
        // Three blocks hold a voice and the fourth has none, so notes keep starting and stopping:
        // b = 8 to 10 play id 3 at pitch 50, b = 11 is empty.
        if (b % 4 != 3)
            frame.AddVoice (b / 4 + 1, 0, 48 + (b / 4) % 24, 60.0f, false);
        frame.AgeVoices();
        ProcessHostBlock (synth, bus, &frame, nullptr, 48000);
        for (int i = 0; i < 128; ++i)
            ASSERT_TRUE (std::isfinite (bus.stereo->left[i]) && std::isfinite (bus.stereo->right[i]));
    }
    done.store (true);
    editor.join();
}
} // namespace

TEST (KeyboardEditThread, PianoProgramsAndStatesChangeWhilePlaying)
{
    EditWhilePlaying<PianoSynth>();
}

TEST (KeyboardEditThread, EPianoProgramsAndStatesChangeWhilePlaying)
{
    EditWhilePlaying<EPianoSynth>();
}
} // namespace strumvex
