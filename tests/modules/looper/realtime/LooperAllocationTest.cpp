// The looper neither allocates nor locks on the audio thread: recording eight voices that come and go
// while a take plays, finishing takes, clearing, and the copy the face draws. This binary runs them
// under the audio-thread guard; it is a binary of its own because the guard replaces the C library's
// allocator and locks for the whole program.
#include "modules/looper/LooperTestRig.h"

#include "common/AudioThreadGuard.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
TEST (LooperAllocation, RecordingPlayingAndClearingAllocateNothing)
{
    LooperRig rig;
    recordTwoBars (rig);
    int32_t nextId = 500;
    for (int v = 0; v < 8; ++v)
        addVoice (rig.in, nextId++, 48 + v);
    rig.block (15.9); // the first block outside the count
    rig.set (LooperModule::kRecord, 1.0f);
    double beat = 16.0;
    for (int block = 0; block < 4000; ++block, beat += 1.0 / LooperRig::kBlocksPerBeat)
    {
        if (block == 2000)
            rig.set (LooperModule::kRecord, 0.0f); // finishes the take: notes into the arena
        if (block % 64 == 0)
        {
            const int note = rig.in.voices[0].note;
            rig.in.RemoveVoiceAt (0);
            addVoice (rig.in, nextId++, 40 + (note - 40 + 5) % 40);
        }
        if (block == 3000)
            rig.looper->RequestClear();
        const int events = test::OnAudioThread ([&] {
            rig.block (beat);
        });
        ASSERT_EQ (events, 0) << "block " << block << "\n"
                              << test::AudioThreadGuard::Report();
    }
}
} // namespace strumvex::test
