// ".exs" instruments as a user picks them, in either byte order: a refused file appends nothing.
#include "modules/synths/sampler/readers/ExsInstrumentReader.h"

#include "SamplerGroupsCheck.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    strumvex::SampleGroupList groups;
    if (! strumvex::ImportExsInstrumentBytes (data, size, groups))
        FUZZ_CHECK (groups.empty());
    CheckSamplerGroups (groups);
    return 0;
}
