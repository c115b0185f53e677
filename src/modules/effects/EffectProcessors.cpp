#include "modules/effects/EffectProcessors.h"

#include "modules/effects/ATKChorusModule.h"
#include "modules/effects/ATKDelayModule.h"
#include "modules/effects/MDAFlangerModule.h"
#include "modules/effects/GainModule.h"
#include "modules/effects/MixerModule.h"
#include "modules/effects/PreAmpModule.h"
#include "modules/effects/ReverbModule.h"
#include "modules/effects/StringGainModule.h"
#include "modules/effects/VALadderModule.h"
#include "modules/effects/ZovozUrivModule.h"
#include "modules/framework/hosting/BuiltInProcessors.h"

namespace strumvex
{
void RegisterEffectProcessors()
{
    RegisterBuiltInProcessor ("GainProcessor", &MakeModuleProcessor<GainProcessor, GainModule>);
    RegisterBuiltInProcessor ("StringGainProcessor", &MakeModuleProcessor<StringGainProcessor, StringGainModule>);
    RegisterBuiltInProcessor ("MixerProcessor", &MakeModuleProcessor<MixerProcessor, Mixer::MixerModule>);
    RegisterBuiltInProcessor ("VALadderProcessor", &MakeModuleProcessor<VALadderProcessor, VALadderModule>);
    RegisterBuiltInProcessor ("ZovozUrivProcessor", &MakeModuleProcessor<ZovozUrivProcessor, ZovozUriv::ZovozUrivModule>);
    RegisterBuiltInProcessor ("DelayProcessor", &MakeModuleProcessor<DelayProcessor, ATKDelayModule>);
    RegisterBuiltInProcessor ("FlangerProcessor", &MakeModuleProcessor<FlangerProcessor, MDAFlangerModule>);
    RegisterBuiltInProcessor ("ChorusProcessor", &MakeModuleProcessor<ChorusProcessor, ATKChorusModule>);
    RegisterBuiltInProcessor ("TubeAmpProcessor", &MakeModuleProcessor<TubeAmpProcessor, PreAmpModule>);
    RegisterBuiltInProcessor ("ReverbProcessor", &MakeModuleProcessor<ReverbProcessor, ReverbModule>);
}
} // namespace strumvex
