#include "modules/effects/EffectProcessors.h"

#include "modules/effects/GainModule.h"
#include "modules/framework/hosting/BuiltInProcessors.h"

namespace strumvex
{
void RegisterEffectProcessors()
{
    RegisterBuiltInProcessor ("GainProcessor", &MakeModuleProcessor<GainProcessor, GainModule>);
}
} // namespace strumvex
