#include "modules/synths/SynthProcessors.h"

#include "modules/framework/hosting/BuiltInModuleMaker.h"
#include "modules/synths/DX10SynthModule.h"
#include "modules/synths/JX10SynthModule.h"

namespace strumvex
{
void RegisterSynthProcessors()
{
    RegisterBuiltInProcessor ("JX10Processor", &MakeBuiltInModuleProcessor<JX10Processor, JX10SynthModule>);
    RegisterBuiltInProcessor ("DX10Processor", &MakeBuiltInModuleProcessor<DX10Processor, DX10SynthModule>);
}
} // namespace strumvex
