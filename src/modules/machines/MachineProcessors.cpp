#include "modules/machines/MachineProcessors.h"

#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/machines/KeyboardModule.h"

namespace strumvex
{
void RegisterMachineProcessors()
{
    RegisterBuiltInProcessor ("KeyboardProcessor", &MakeModuleProcessor<KeyboardProcessor, KeyboardModule>);
}
} // namespace strumvex
