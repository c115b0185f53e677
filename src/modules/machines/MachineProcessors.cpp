#include "modules/machines/MachineProcessors.h"

#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/machines/ChordShifterModule.h"
#include "modules/machines/KeyboardModule.h"
#include "modules/machines/RetuningModule.h"
#include "modules/machines/StringRetuningModule.h"
#include "modules/machines/TransposeModule.h"

namespace strumvex
{
void RegisterMachineProcessors()
{
    RegisterBuiltInProcessor ("KeyboardProcessor", &MakeModuleProcessor<KeyboardProcessor, KeyboardModule>);
    RegisterBuiltInProcessor ("TransposeProcessor", &MakeModuleProcessor<TransposeProcessor, TransposeModule>);
    RegisterBuiltInProcessor ("ChordShifterProcessor", &MakeModuleProcessor<ChordShifterProcessor, ChordShifterModule>);
    RegisterBuiltInProcessor ("StringRetuningProcessor", &MakeModuleProcessor<StringRetuningProcessor, StringRetuningModule>);
    RegisterBuiltInProcessor ("TemperamentProcessor", &MakeModuleProcessor<TemperamentProcessor, RetuningModule>);
    RegisterBuiltInProcessor ("RetuningProcessor", &MakeModuleProcessor<RetuningProcessor, RetuningModule>);
}
} // namespace strumvex
