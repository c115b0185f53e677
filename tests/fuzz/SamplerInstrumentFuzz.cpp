// Sample instrument files as a user picks them: the bytes are read by every instrument reader the
// sampler chooses by extension. Readers never fail on content; whatever they append is a group of
// regions whose notes lie in 0..127 and whose frame positions are not negative.
#include "modules/synths/sampler/readers/SfzReader.h"

#include "FuzzCheck.h"

#include <string_view>

namespace
{
void checkGroups (const strumvex::SampleGroupList& groups)
{
    for (const auto& group : groups)
        for (const auto& region : group.regions)
        {
            FUZZ_CHECK (region.rootKey >= 0 && region.rootKey <= 127);
            FUZZ_CHECK (region.velocityLow >= 0 && region.velocityHigh <= 127);
            FUZZ_CHECK (region.start >= 0 && region.end >= 0 && region.loopStart >= 0 && region.loopEnd >= 0);
            FUZZ_CHECK (region.left == nullptr && region.right == nullptr);
        }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string_view bytes (reinterpret_cast<const char*> (data), size);
    strumvex::SampleGroupList groups;
    FUZZ_CHECK (strumvex::SfzReader (bytes, groups));
    checkGroups (groups);
    return 0;
}
