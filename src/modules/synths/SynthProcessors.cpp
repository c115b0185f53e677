#include "modules/synths/SynthProcessors.h"

#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/synths/DX10SynthModule.h"
#include "modules/synths/JX10SynthModule.h"

namespace strumvex
{
void RegisterSynthProcessors()
{
    RegisterBuiltInProcessor ("JX10Processor", &MakeModuleProcessor<JX10Processor, JX10SynthModule>);
    RegisterBuiltInProcessor ("DX10Processor", &MakeModuleProcessor<DX10Processor, DX10SynthModule>);
}
} // namespace strumvex
