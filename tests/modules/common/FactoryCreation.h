#pragma once
// Creation of a built-in module by the name a patch gives its slot, through the processor factory
// and the built-in table, as the slot loader does. The test area links the engine layer for it.
#include "engine/OstinelEngine.h"
#include "engine/ProcessorFactory.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"

#include "modules/common/MachineTestKit.h"

#include <memory>
#include <string>

namespace strumvex::test
{
class SilentLogger : public juce::Logger
{
public:
    void logMessage (const juce::String&) override {}
};

struct FactoryRig
{
    // The processor built for the name in the host's slot, or null with the factory's error text.
    std::unique_ptr<VSTHostProcessor> create (MachineHost& host, const std::string& name, const LoadData& load = LoadData())
    {
        juce::PluginDescription d;
        d.fileOrIdentifier = name;
        d.name = name;
        d.pluginFormatName = "Built-in";
        error.clear();
        return CreateVST (host.host.api, engine, d, load, host.hostId, error);
    }

    // The module inside a built-in processor, as the given class, or null.
    template <typename Module>
    static Module* moduleOf (VSTHostProcessor* processor)
    {
        auto* host = dynamic_cast<ModuleHostProcessor*> (processor);
        return host != nullptr ? dynamic_cast<Module*> (host->GetModule()) : nullptr;
    }

    SilentLogger logger;
    OstinelEngine engine { logger };
    juce::String error;
};
} // namespace strumvex::test
