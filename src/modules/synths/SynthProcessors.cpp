#include "modules/synths/SynthProcessors.h"

#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/synths/DX10SynthModule.h"
#include "modules/synths/EPianoSynth.h"
#include "modules/synths/JX10SynthModule.h"
#include "modules/synths/PianoSynth.h"
#include "modules/synths/StringsModule.h"

namespace strumvex
{
namespace
{
template <typename Keyboard>
std::unique_ptr<VSTHostProcessor> makeKeyboard (const BuiltInRequest& request)
{
    return std::make_unique<Keyboard> (request.row.name, request.row.description, &request.loadData);
}
} // namespace

void RegisterSynthProcessors()
{
    RegisterBuiltInProcessor ("JX10Processor", &MakeModuleProcessor<JX10Processor, JX10SynthModule>);
    RegisterBuiltInProcessor ("StringsProcessor", &MakeModuleProcessor<StringsProcessor, StringsModule>);
    RegisterBuiltInProcessor ("PianoSynth", &makeKeyboard<PianoSynth>);
    RegisterBuiltInProcessor ("EPianoSynth", &makeKeyboard<EPianoSynth>);
    RegisterBuiltInProcessor ("DX10Processor", &MakeModuleProcessor<DX10Processor, DX10SynthModule>);
}
} // namespace strumvex
