#include "modules/effects/EffectProcessors.h"

#include "modules/effects/GainModule.h"
#include "modules/effects/MixerModule.h"
#include "modules/effects/StringGainModule.h"
#include "modules/effects/ZovozUrivModule.h"
#include "modules/framework/hosting/BuiltInModuleMaker.h"

namespace strumvex
{
void RegisterEffectProcessors()
{
    RegisterBuiltInProcessor ("GainProcessor", &MakeBuiltInModuleProcessor<GainProcessor, GainModule>);
    RegisterBuiltInProcessor ("StringGainProcessor", &MakeBuiltInModuleProcessor<StringGainProcessor, StringGainModule>);
    RegisterBuiltInProcessor ("MixerProcessor", &MakeBuiltInModuleProcessor<MixerProcessor, Mixer::MixerModule>);
    RegisterBuiltInProcessor ("ZovozUrivProcessor", &MakeBuiltInModuleProcessor<ZovozUrivProcessor, ZovozUriv::ZovozUrivModule>);
}
} // namespace strumvex
