#pragma once
// The name table of the built-in modules: which identifiers name which module, the host processor
// class that carries it and the processor's name and description. The classes themselves live with
// their modules in the module layers above the framework; each layer registers a maker for its
// classes once at start-up (before the first slot is filled). A row whose class has no maker yet
// names a module this version does not have: it gives the not-available text instead of a processor.
//
// Threads: makers are registered on the message thread at start-up; lookups and creation run on the
// patch and plug-in loading threads and on the message thread.
#include "modules/framework/api/LoadData.h"
#include "modules/framework/modulation/PluginHostID.h"
#include "modules/framework/hosting/VSTHostProcessor.h"
#include "settings/TextConversion.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
class ModuleAPI;
class OstinelEngine;

struct BuiltInRow
{
    std::vector<std::string> identifiers;
    bool ignoreCase = false;
    std::string processorClass; // the registration key
    std::string name;
    std::string description;
};

// What a maker receives: everything a row's module may need.
struct BuiltInRequest
{
    ModuleAPI& api;
    OstinelEngine& engine;
    const juce::PluginDescription& description;
    const LoadData& loadData;
    PluginHostID host;
    const BuiltInRow& row;
};

using BuiltInMaker = std::unique_ptr<VSTHostProcessor> (*) (const BuiltInRequest& request);

// The common maker of a module layer's row: the processor (a ModuleHostProcessor) with the row's
// names, then its module made with the processor's own module API and the request's load data.
template <typename Processor, typename Module>
std::unique_ptr<VSTHostProcessor> MakeModuleProcessor (const BuiltInRequest& request)
{
    auto processor = std::make_unique<Processor> (request.api, ToJuceString (request.row.name),
                                                  ToJuceString (request.row.description), request.host);
    processor->SetModule (new Module (processor->GetModuleAPI(), request.loadData));
    return processor;
}

// The rows searched first, top to bottom, and the rows the processor factory tests only after a
// failed load has had its chance to stop it (see CreateVST).
const std::vector<BuiltInRow>& GetBuiltInRows();
const std::vector<BuiltInRow>& GetLateBuiltInRows();

// Installs (or replaces) the maker of a processor class.
void RegisterBuiltInProcessor (const std::string& processorClass, BuiltInMaker maker);
bool IsBuiltInProcessorAvailable (const std::string& processorClass);

// "The " + identifier + " module isn't available in this version."
std::string NotAvailableText (const std::string& identifier);

// The first row of rows whose identifiers match, or null.
const BuiltInRow* FindBuiltInRow (const std::vector<BuiltInRow>& rows, const std::string& identifier);

// The processor of the first matching row of the main table. A matching row without a maker gives
// null and the not-available text in error (unless error already holds a text); no match gives null
// and leaves error alone.
std::unique_ptr<VSTHostProcessor> CreateBuiltInProcessor (ModuleAPI& api, const std::string& identifier,
                                                          const LoadData& loadData, OstinelEngine& engine,
                                                          PluginHostID host, const juce::PluginDescription& description,
                                                          juce::String& error);
// The same for a row of either table.
std::unique_ptr<VSTHostProcessor> CreateFromBuiltInRow (const BuiltInRow& row, ModuleAPI& api, const std::string& identifier,
                                                        const LoadData& loadData, OstinelEngine& engine, PluginHostID host,
                                                        const juce::PluginDescription& description, juce::String& error);
} // namespace strumvex
