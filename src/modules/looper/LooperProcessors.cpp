/*
 * Registers the maker that pairs LooperProcessor with LooperModule, under the name the built-in
 * table looks up.
 */
#include "modules/looper/LooperProcessors.h"

#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/looper/LooperModule.h"

namespace strumvex
{
void RegisterLooperProcessors()
{
    RegisterBuiltInProcessor ("LooperProcessor", &MakeModuleProcessor<LooperProcessor, LooperModule>);
}
} // namespace strumvex
