#pragma once
// The makers of every layer's built-in modules, registered as the interface registers them at
// start-up (all but the module around a hosted plug-in, which no built-in row names). Registering
// again replaces each maker with itself.
#include "modules/effects/EffectProcessors.h"
#include "modules/framework/hosting/ChainModule.h"
#include "modules/looper/LooperProcessors.h"
#include "modules/machines/MachineProcessors.h"
#include "modules/midi/MidiProcessors.h"
#include "modules/synths/SynthProcessors.h"
#include "modules/trackers/TrackerProcessors.h"
#include "modules/vudu/VuduProcessors.h"
#include "screens/rack/PatchSettingsModule.h"

namespace strumvex::test
{
inline void RegisterEveryModule()
{
    RegisterChainProcessor();
    RegisterEffectProcessors();
    RegisterTrackerProcessors();
    RegisterMidiProcessors();
    RegisterMachineProcessors();
    RegisterLooperProcessors();
    RegisterSynthProcessors();
    RegisterVuduProcessors();
    RegisterPatchSettingsProcessor();
}
} // namespace strumvex::test
