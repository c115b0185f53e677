// ".opensampler" instruments as a user picks them: settings text naming a sample folder.
#include "modules/synths/sampler/readers/OpenSamplerReader.h"

#include "SamplerGroupsCheck.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    strumvex::SampleGroupList groups;
    std::vector<std::string> messages;
    strumvex::ReadOpenSamplerInstrument (std::string_view (reinterpret_cast<const char*> (data), size), groups, messages);
    CheckSamplerGroups (groups);
    for (const auto& group : groups)
        for (const auto& region : group.regions)
            FUZZ_CHECK (! region.samplePath.empty() && region.rootKey > 0);
    return 0;
}
