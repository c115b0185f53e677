#include "modules/trackers/TrackerProcessors.h"

#include "engine/OstinelEngine.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/trackers/Strumvex2Module.h"
#include "modules/trackers/Lowvane3Module.h"
#include "modules/trackers/Strumvex31Module.h"
#include "settings/TextConversion.h"

namespace strumvex
{
namespace
{
// The guitar tracker of slot 1: a guitar, analysed on its own worker thread.
std::unique_ptr<VSTHostProcessor> makeStrumvex3 (const BuiltInRequest& request)
{
    auto processor = std::make_unique<Strumvex3Processor> (request.api, ToJuceString (request.row.name),
                                                           ToJuceString (request.row.description), request.host);
    DedicatedInputSource& engine = request.engine;
    processor->SetModule (new Strumvex2Module (processor->GetModuleAPI(), engine, Strumvex2Module::kGuitar, true,
                                               request.loadData));
    return processor;
}

// The resonator-bank guitar tracker.
std::unique_ptr<VSTHostProcessor> makeStrumvex31 (const BuiltInRequest& request)
{
    auto processor = std::make_unique<Strumvex31Processor> (request.api, ToJuceString (request.row.name),
                                                            ToJuceString (request.row.description), request.host);
    DedicatedInputSource& engine = request.engine;
    processor->SetModule (new Strumvex31Module (processor->GetModuleAPI(), engine));
    return processor;
}

// The bass tracker ("Lowvane 3", and the older "Lowvane 2").
std::unique_ptr<VSTHostProcessor> makeLowvane3 (const BuiltInRequest& request)
{
    auto processor = std::make_unique<Lowvane3Processor> (request.api, ToJuceString (request.row.name),
                                                          ToJuceString (request.row.description), request.host);
    DedicatedInputSource& engine = request.engine;
    processor->SetModule (new Lowvane3Module (processor->GetModuleAPI(), engine));
    return processor;
}
} // namespace

void RegisterTrackerProcessors()
{
    RegisterBuiltInProcessor ("Strumvex3Processor", &makeStrumvex3);
    RegisterBuiltInProcessor ("Strumvex31Processor", &makeStrumvex31);
    RegisterBuiltInProcessor ("Lowvane3Processor", &makeLowvane3);
}
} // namespace strumvex
