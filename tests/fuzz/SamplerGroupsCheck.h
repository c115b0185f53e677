#pragma once
// What every sample instrument reader promises of the groups it appends, whatever the file held:
// notes in 0..127, no negative frame position, no audio.
#include "modules/synths/sampler/readers/SampleInstrument.h"

#include "FuzzCheck.h"

inline void CheckSamplerGroups (const strumvex::SampleGroupList& groups)
{
    for (const auto& group : groups)
        for (const auto& region : group.regions)
        {
            FUZZ_CHECK (region.rootKey >= 0 && region.rootKey <= 127);
            FUZZ_CHECK (region.velocityLow >= 0 && region.velocityLow <= 127);
            FUZZ_CHECK (region.velocityHigh >= 0 && region.velocityHigh <= 127);
            FUZZ_CHECK (region.start >= 0 && region.end >= 0 && region.loopStart >= 0 && region.loopEnd >= 0);
            FUZZ_CHECK (region.left == nullptr && region.right == nullptr);
        }
}
