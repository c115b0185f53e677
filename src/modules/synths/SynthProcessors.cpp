#include "modules/synths/SynthProcessors.h"

#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/synths/DX10SynthModule.h"
#include "modules/synths/JX10SynthModule.h"
#include "settings/TextConversion.h"

namespace strumvex
{
namespace
{
template <typename Processor, typename Module>
std::unique_ptr<VSTHostProcessor> makeSynth (const BuiltInRequest& request)
{
    auto processor = std::make_unique<Processor> (request.api, ToJuceString (request.row.name),
                                                  ToJuceString (request.row.description), request.host);
    processor->SetModule (new Module (processor->GetModuleAPI(), request.loadData));
    return processor;
}
} // namespace

void RegisterSynthProcessors()
{
    RegisterBuiltInProcessor ("JX10Processor", &makeSynth<JX10Processor, JX10SynthModule>);
    RegisterBuiltInProcessor ("DX10Processor", &makeSynth<DX10Processor, DX10SynthModule>);
}
} // namespace strumvex
