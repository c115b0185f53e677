/*
 * Fills the built-in processor table: each call ties a name to a maker function, instantiated from
 * a template over two types, the host processor class and the module it hosts. Only function
 * addresses are passed, so registering runs no maker and builds no module. The calls do not depend
 * on one another, and several names may share a host class, a module class or both.
 */
#include "modules/machines/MachineProcessors.h"

#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/machines/ArpeggiatorModule.h"
#include "modules/machines/BassFilterModule.h"
#include "modules/machines/ChordShifterModule.h"
#include "modules/machines/ChromaticModule.h"
#include "modules/machines/CodeModule.h"
#include "modules/machines/DynamicsModule.h"
#include "modules/machines/KeyboardModule.h"
#include "modules/machines/LegatoModule.h"
#include "modules/machines/ModulatorsModule.h"
#include "modules/machines/PolyTunerModule.h"
#include "modules/machines/RangeFilterModules.h"
#include "modules/machines/RetuningModule.h"
#include "modules/machines/SequencerModule.h"
#include "modules/machines/ShredderModule.h"
#include "modules/machines/StringFilterModule.h"
#include "modules/machines/StringRetuningModule.h"
#include "modules/machines/SustainModule.h"
#include "modules/machines/TransposeModule.h"
#include "modules/machines/VibratoModule.h"
#include "modules/machines/XYPadModule.h"

namespace strumvex
{
// A new machine needs its include above and a call here, under a name of its own.
void RegisterMachineProcessors()
{
    RegisterBuiltInProcessor ("KeyboardProcessor", &MakeModuleProcessor<KeyboardProcessor, KeyboardModule>);
    RegisterBuiltInProcessor ("TransposeProcessor", &MakeModuleProcessor<TransposeProcessor, TransposeModule>);
    RegisterBuiltInProcessor ("ChordShifterProcessor", &MakeModuleProcessor<ChordShifterProcessor, ChordShifterModule>);
    RegisterBuiltInProcessor ("StringRetuningProcessor", &MakeModuleProcessor<StringRetuningProcessor, StringRetuningModule>);
    // Two names with two host classes lead to RetuningModule, so a change to that module shows
    // under both.
    RegisterBuiltInProcessor ("TemperamentProcessor", &MakeModuleProcessor<TemperamentProcessor, RetuningModule>);
    RegisterBuiltInProcessor ("RetuningProcessor", &MakeModuleProcessor<RetuningProcessor, RetuningModule>);

    using P = ShapingMachineProcessor;
    // From here to the grid machines one host class serves every call: P fixes the first template
    // argument and just the module type varies.
    RegisterBuiltInProcessor ("DynamicsProcessor", &MakeModuleProcessor<P, DynamicsModule>);
    RegisterBuiltInProcessor ("VibratoProcessor", &MakeModuleProcessor<P, VibratoModule>);
    RegisterBuiltInProcessor ("ChromaticProcessor", &MakeModuleProcessor<P, ChromaticModule>);
    RegisterBuiltInProcessor ("LegatoProcessor", &MakeModuleProcessor<P, LegatoModule>);
    RegisterBuiltInProcessor ("StringFilterProcessor", &MakeModuleProcessor<P, StringFilterModule>);
    RegisterBuiltInProcessor ("OpenStringsFilterProcessor", &MakeModuleProcessor<P, OpenStringsFilterModule>);
    RegisterBuiltInProcessor ("PitchFilterProcessor", &MakeModuleProcessor<P, PitchFilterModule>);
    RegisterBuiltInProcessor ("ScaleFilterProcessor", &MakeModuleProcessor<P, ScaleFilterModule>);
    RegisterBuiltInProcessor ("StrikeFilterProcessor", &MakeModuleProcessor<P, StrikeFilterModule>);
    // The names here do not match the module classes: the bass filter name builds
    // AutoBassistModule and the melody filter name AutoMelodyModule.
    RegisterBuiltInProcessor ("BassFilterProcessor", &MakeModuleProcessor<P, AutoBassistModule>);
    RegisterBuiltInProcessor ("MelodyFilterProcessor", &MakeModuleProcessor<P, AutoMelodyModule>);
    // Both names build the same module; only the title differs.
    RegisterBuiltInProcessor ("SustainProcessor", &MakeModuleProcessor<P, SustainModule>);
    RegisterBuiltInProcessor ("FreezeProcessor", &MakeModuleProcessor<P, SustainModule>);

    // The grid machines share a host class of their own, so code added to it reaches the
    // sequencer, the arpeggiator and the shredder alike.
    RegisterBuiltInProcessor ("SequencerProcessor", &MakeModuleProcessor<GridMachineProcessor, SequencerModule>);
    RegisterBuiltInProcessor ("ArpeggiatorProcessor", &MakeModuleProcessor<GridMachineProcessor, ArpeggiatorModule>);
    RegisterBuiltInProcessor ("ShredderProcessor", &MakeModuleProcessor<GridMachineProcessor, ShredderModule>);
    // The host class is chosen per call and not by the module type, so moving a module to another
    // host means changing the first argument here.
    RegisterBuiltInProcessor ("ModulatorsProcessor", &MakeModuleProcessor<PeripheryProcessor, ModulatorsModule>);
    RegisterBuiltInProcessor ("XYPadProcessor", &MakeModuleProcessor<PeripheryProcessor, XYPadModule>);
    RegisterBuiltInProcessor ("PolyTunerProcessor", &MakeModuleProcessor<PeripheryProcessor, PolyTunerModule>);
    RegisterBuiltInProcessor ("CodeProcessor", &MakeModuleProcessor<PeripheryProcessor, CodeModule>);
}
} // namespace strumvex
