// A slot's block on the audio thread allocates nothing once its processor has been prepared. (A hosted
// plug-in is not checked here: the plug-in framework's own wrapper inside the test plug-in allocates
// in every block, which says nothing about the host.) Every
// allocation of this test binary passes through the counting operator new of common/CountingAllocator.h; it only counts while
// a check is open on the calling thread.
#include "SlotTestSupport.h"

#include "common/CountingAllocator.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
// Allocations of ten blocks after the first (which prepares the processor and makes the bus's buffers).
int allocationsOfBlocks (PluginManager& manager)
{
    MonoBus block;
    OstinelFrame in, empty;
    in.AddVoice (31, -1, 48, 20.0f, false);
    manager.Process (block.bus, 0, 48000, &in, nullptr);
    allocations = 0;
    counting = true;
    for (int i = 1; i <= 10; ++i)
    {
        block.fill (0.3f);
        manager.Process (block.bus, i, 48000, i % 2 == 0 ? &in : &empty, nullptr);
        manager.AcceptsStringAudio (3);
    }
    counting = false;
    return allocations;
}
} // namespace

TEST (SlotAllocation, AGainSlotAllocatesNothingPerBlock)
{
    SlotRig rig;
    rig.setProcessingValue (3, 0, 1.0f);
    ASSERT_EQ (rig.load ("Gain"), "");
    EXPECT_EQ (allocationsOfBlocks (rig.manager), 0);
}

} // namespace strumvex::test
