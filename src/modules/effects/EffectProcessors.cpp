#include "modules/effects/EffectProcessors.h"

#include "modules/effects/GainModule.h"
#include "modules/effects/MixerModule.h"
#include "modules/effects/StringGainModule.h"
#include "modules/effects/ZovozUrivModule.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "settings/TextConversion.h"

namespace strumvex
{
namespace
{
// The common construction of a table row: the processor with the row's names, then its module made
// with the processor's own module API.
template <typename Processor, typename Module>
std::unique_ptr<VSTHostProcessor> makeWithState (const BuiltInRequest& request)
{
    auto processor = std::make_unique<Processor> (request.api, ToJuceString (request.row.name),
                                                  ToJuceString (request.row.description), request.host);
    processor->SetModule (new Module (processor->GetModuleAPI(), request.loadData));
    return processor;
}
} // namespace

void RegisterEffectProcessors()
{
    RegisterBuiltInProcessor ("GainProcessor", &makeWithState<GainProcessor, GainModule>);
    RegisterBuiltInProcessor ("StringGainProcessor", &makeWithState<StringGainProcessor, StringGainModule>);
    RegisterBuiltInProcessor ("MixerProcessor", &makeWithState<MixerProcessor, Mixer::MixerModule>);
    RegisterBuiltInProcessor ("ZovozUrivProcessor", &makeWithState<ZovozUrivProcessor, ZovozUriv::ZovozUrivModule>);
}
} // namespace strumvex
