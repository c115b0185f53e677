// ".sfz" instruments as a user picks them: the text is read whole; the reader never fails.
#include "modules/synths/sampler/readers/SfzReader.h"

#include "SamplerGroupsCheck.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    strumvex::SampleGroupList groups;
    FUZZ_CHECK (strumvex::SfzReader (std::string_view (reinterpret_cast<const char*> (data), size), groups));
    CheckSamplerGroups (groups);
    return 0;
}
