/*
 * Connects processor names to the code that builds them: each table entry pairs a name with a
 * maker for one processor class and the module class that goes with it.
 */
#include "modules/vudu/VuduProcessors.h"

#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/vudu/DeepExpressorModule.h"
#include "modules/vudu/DeepHarmonicsModule.h"
#include "modules/vudu/DeepSteeringModules.h"
#include "modules/vudu/ResynthEQ.h"
#include "modules/vudu/SoundstageModule.h"

namespace strumvex
{
void RegisterVuduProcessors()
{
    // The equaliser's maker is set through its own function and gets no name in the calls below.
    SetResynthEQMaker (&ResynthEQ::Make);
    // Name, processor class and module class must stay matched in each call.
    RegisterBuiltInProcessor ("DeepExpressorProcessor", &MakeModuleProcessor<DeepExpressorProcessor, DeepExpressorModule>);
    RegisterBuiltInProcessor ("DeepHarmonicsProcessor", &MakeModuleProcessor<DeepHarmonicsProcessor, DeepHarmonicsModule>);
    RegisterBuiltInProcessor ("DeepSwellProcessor", &MakeModuleProcessor<DeepSwellProcessor, DeepSwellModule>);
    RegisterBuiltInProcessor ("DeepWhammyProcessor", &MakeModuleProcessor<DeepWhammyProcessor, DeepWhammyModule>);
    RegisterBuiltInProcessor ("DeepUnisonProcessor", &MakeModuleProcessor<DeepUnisonProcessor, DeepUnisonModule>);
    RegisterBuiltInProcessor ("SoundstageProcessor", &MakeModuleProcessor<SoundstageProcessor, Soundstage::SoundstageModule>);
}
} // namespace strumvex
