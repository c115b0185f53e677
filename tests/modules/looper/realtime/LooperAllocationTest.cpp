// The looper allocates nothing on the audio thread: recording eight voices that come and go while a
// take plays, finishing takes, clearing, and the copy the face draws. This binary counts the calling
// thread's allocations; it is a binary of its own because the counting operator new replaces the
// program's.
#include "modules/looper/LooperTestRig.h"

#include "common/CountingAllocator.h"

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
        allocations = 0;
        counting = true;
        rig.block (beat);
        counting = false;
        ASSERT_EQ (allocations, 0) << "block " << block;
    }
}
} // namespace strumvex::test
