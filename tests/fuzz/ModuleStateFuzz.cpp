// A built-in module's state as a patch holds it: the module named by the input's first line, made
// through the processor factory from the settings text and the older binary state that follow, then
// prepared, run for a few blocks of audio and voices and saved again (ModuleStateRig.h gives the
// input's form). The audio must stay numbers, the saved text must read back as a block, and the module made again from it, as the
// next load of the patch makes it, runs and saves too.
#include "FuzzCheck.h"
#include "ModuleStateRig.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    strumvex::test::RegisterEveryModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto input = strumvex::fuzz::SplitModuleInput (std::string_view (reinterpret_cast<const char*> (data), size));
    const auto run = strumvex::fuzz::RunModule (input, 5);
    if (! run.made)
        return 0;
    FUZZ_CHECK (run.audioFinite);
    FUZZ_CHECK (run.savedParses);
    const auto again = strumvex::fuzz::RunModule ({ input.identifier, run.saved, false, {} }, 2);
    FUZZ_CHECK (again.made && again.audioFinite && again.savedParses);
    return 0;
}
