/*
 * Builds the host processors of the tracker modules and enters their makers in the built-in table.
 * The makers share one order: construct the processor from the request's API, texts and host,
 * build the module on the module API that this processor hands out, then give the module to the
 * processor. They differ in what else the module needs, such as the engine, the load data or a
 * fixed flag. The registration function ties names to makers and also registers a bare tracker
 * module for the audio import.
 */
#include "modules/trackers/TrackerProcessors.h"

#include "engine/OstinelEngine.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/framework/hosting/ImportTracker.h"
#include "modules/trackers/Bowvane1Module.h"
#include "modules/trackers/ExternalTrackerModule.h"
#include "modules/trackers/FarvaneModule.h"
#include "modules/trackers/HexTrackerModule.h"
#include "modules/trackers/NetworkModule.h"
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
    // The processor has to exist first, because the module is built on its module API; the
    // request's own API goes only to the processor.
    processor->SetModule (new Strumvex2Module (processor->GetModuleAPI(), engine, Strumvex2Module::kGuitar, true,
                                               request.loadData));
    return processor;
}

// The trackers that take the module API and the engine alone: "Strumvex 3.1" and "Lowvane 3".
template <typename Processor, typename Module>
std::unique_ptr<VSTHostProcessor> makeTracker (const BuiltInRequest& request)
{
    auto processor = std::make_unique<Processor> (request.api, ToJuceString (request.row.name),
                                                  ToJuceString (request.row.description), request.host);
    DedicatedInputSource& engine = request.engine;
    // Both classes come from the registration, so another tracker can reuse this maker if its
    // module can be built from these two arguments.
    processor->SetModule (new Module (processor->GetModuleAPI(), engine));
    return processor;
}

std::unique_ptr<VSTHostProcessor> makeBowvane1 (const BuiltInRequest& request)
{
    auto processor = std::make_unique<Bowvane1Processor> (request.api, ToJuceString (request.row.name),
                                                          ToJuceString (request.row.description), request.host);
    // This module gets neither engine nor load data; the flag has the same value as in the import
    // tracker below.
    processor->SetModule (new Bowvane1Module (processor->GetModuleAPI(), true));
    return processor;
}

std::unique_ptr<VSTHostProcessor> makeHexGuitar (const BuiltInRequest& request)
{
    auto processor = std::make_unique<HexGuitarProcessor> (request.api, ToJuceString (request.row.name),
                                                           ToJuceString (request.row.description), request.host);
    DedicatedInputSource& engine = request.engine;
    processor->SetModule (new HexTrackerModule (processor->GetModuleAPI(), engine, request.loadData));
    return processor;
}

std::unique_ptr<VSTHostProcessor> makeExternalTracker (const BuiltInRequest& request)
{
    auto processor = std::make_unique<ExternalTrackerProcessor> (request.api, ToJuceString (request.row.name),
                                                                 ToJuceString (request.row.description), request.host);
    // The engine goes in as the request holds it, not through a DedicatedInputSource reference as
    // in the makers above, so the module's constructor decides which type it sees.
    processor->SetModule (new ExternalTrackerModule (processor->GetModuleAPI(), request.engine, request.loadData));
    return processor;
}

// The network modules take the module API alone.
template <typename Processor, typename Module>
std::unique_ptr<VSTHostProcessor> makeNetworkModule (const BuiltInRequest& request)
{
    auto processor = std::make_unique<Processor> (request.api, ToJuceString (request.row.name),
                                                  ToJuceString (request.row.description), request.host);
    processor->SetModule (new Module (processor->GetModuleAPI()));
    return processor;
}
} // namespace

void RegisterTrackerProcessors()
{
    // Each string is the name a maker is registered under. The template makers need both classes
    // spelled out here, because they cannot be deduced from the request.
    RegisterBuiltInProcessor ("Strumvex3Processor", &makeStrumvex3);
    RegisterBuiltInProcessor ("Strumvex31Processor", &makeTracker<Strumvex31Processor, Strumvex31Module>);
    RegisterBuiltInProcessor ("Lowvane3Processor", &makeTracker<Lowvane3Processor, Lowvane3Module>);
    RegisterBuiltInProcessor ("Bowvane1Processor", &makeBowvane1);
    // The looper's audio import follows a take with the bowed-string tracker.
    RegisterImportTracker ([] (ModuleAPI& api) -> std::unique_ptr<ThreadedOstinelModule> {
        // The import receives a new module on the API it passes in and owns it through the
        // returned pointer; no processor is wrapped around it.
        return std::make_unique<Bowvane1Module> (api, true);
    });
    RegisterBuiltInProcessor ("HexGuitarProcessor", &makeHexGuitar);
    RegisterBuiltInProcessor ("ExternalTrackerProcessor", &makeExternalTracker);
    RegisterBuiltInProcessor ("FarvaneProcessor", &makeNetworkModule<FarvaneProcessor, FarvaneModule>);
    RegisterBuiltInProcessor ("NetworkProcessor", &makeNetworkModule<NetworkProcessor, NetworkModule>);
}
} // namespace strumvex
