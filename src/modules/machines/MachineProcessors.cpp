#include "modules/machines/MachineProcessors.h"

#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/machines/KeyboardModule.h"
#include "settings/TextConversion.h"

namespace strumvex
{
namespace
{
template <typename Processor, typename Module>
std::unique_ptr<VSTHostProcessor> makeWithState (const BuiltInRequest& request)
{
    auto processor = std::make_unique<Processor> (request.api, ToJuceString (request.row.name),
                                                  ToJuceString (request.row.description), request.host);
    processor->SetModule (new Module (processor->GetModuleAPI(), request.loadData));
    return processor;
}
} // namespace

void RegisterMachineProcessors()
{
    RegisterBuiltInProcessor ("KeyboardProcessor", &makeWithState<KeyboardProcessor, KeyboardModule>);
}
} // namespace strumvex
