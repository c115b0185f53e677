#pragma once
// The usual maker of a built-in table row: the row's host processor with the row's names, then its
// module made with the processor's own module API and the request's state.
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "settings/TextConversion.h"

#include <memory>

namespace strumvex
{
template <typename Processor, typename Module>
std::unique_ptr<VSTHostProcessor> MakeBuiltInModuleProcessor (const BuiltInRequest& request)
{
    auto processor = std::make_unique<Processor> (request.api, ToJuceString (request.row.name),
                                                  ToJuceString (request.row.description), request.host);
    processor->SetModule (new Module (processor->GetModuleAPI(), request.loadData));
    return processor;
}
} // namespace strumvex
