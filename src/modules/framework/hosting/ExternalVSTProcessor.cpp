#include "modules/framework/hosting/ExternalVSTProcessor.h"

#include "modules/framework/hosting/ExternalVSTModule.h"
#include "modules/framework/api/PluginDisplayName.h"

namespace strumvex
{
namespace
{
juce::String processorName (const juce::String& name, const juce::AudioPluginInstance* instance)
{
    if (name.isNotEmpty() || instance == nullptr)
        return name;
    return GetPluginDisplayName (instance->getPluginDescription());
}
} // namespace

ExternalVSTProcessor::ExternalVSTProcessor (ModuleAPI& api, OstinelEngine& ownerEngine, PluginHostID hostId,
                                            const juce::PluginDescription& description,
                                            std::unique_ptr<juce::AudioPluginInstance> pluginInstance,
                                            const juce::String& name, const LoadData& loadData)
    : ModuleHostProcessor (api, processorName (name, pluginInstance.get()), juce::String(), hostId),
      engine (&ownerEngine),
      host (hostId),
      slotDescription (description),
      instance (std::move (pluginInstance))
{
    if (instance == nullptr)
        return;
    SetModule (new ExternalVSTModule (GetModuleAPI(), host, engine, description, instance.get(),
                                      instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels(),
                                      instance->acceptsMidi(), instance->producesMidi(), true, &loadData));
    instance->addListener (this);
}

ExternalVSTProcessor::~ExternalVSTProcessor()
{
    // The module points at the instance: it goes first.
    auto* hosted = GetModule();
    SetModule (nullptr);
    delete hosted;
    if (instance != nullptr)
        instance->removeListener (this);
    instance.reset();
}

bool ExternalVSTProcessor::HasEditor()
{
    return instance != nullptr && instance->hasEditor();
}

juce::AudioProcessorEditor* ExternalVSTProcessor::CreateEditor()
{
    return instance != nullptr ? instance->createEditorIfNeeded() : nullptr;
}

void ExternalVSTProcessor::GetPluginDescription (juce::PluginDescription& out)
{
    out = slotDescription;
}

const juce::AudioProcessorParameterGroup* ExternalVSTProcessor::GetParameterTree()
{
    return instance != nullptr ? &instance->getParameterTree() : nullptr;
}
} // namespace strumvex
