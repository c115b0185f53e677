/*
 * Owns a plug-in instance for a slot and ties the lifetime of the module that runs it to that
 * instance. The constructor asks the registered maker for the module and then listens to the
 * instance; the destructor undoes this with the module first. The maker must be registered before
 * a processor is built, since it is looked up only there.
 */
#include "modules/framework/hosting/ExternalVSTProcessor.h"

#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/api/PluginDisplayName.h"

#include <atomic>
#include <string_view>

namespace strumvex
{
namespace
{
// Written once at start-up, read by every slot load.
std::atomic<ExternalModuleMaker> moduleMaker { nullptr };

juce::String processorName (const juce::String& name, const juce::AudioPluginInstance* instance)
{
    if (name.isNotEmpty() || instance == nullptr)
        return name;
    return GetPluginDisplayName (instance->getPluginDescription());
}
} // namespace

std::string PluginStateFileName (PluginHostID host)
{
    return "plugin " + std::to_string (host) + ".bin";
}

// The total length must exceed 11 characters, 7 of prefix and 4 of suffix, so at least one digit
// stands between: "plugin 7.bin" passes, "plugin .bin" does not.
bool IsPluginStateFileName (const std::string& text)
{
    constexpr std::string_view prefix = "plugin ", suffix = ".bin";
    if (text.size() <= prefix.size() + suffix.size() || text.size() > 99)
        return false;
    if (text.compare (0, prefix.size(), prefix) != 0 || text.compare (text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (size_t i = prefix.size(); i < text.size() - suffix.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

void RegisterExternalModuleMaker (ExternalModuleMaker maker)
{
    moduleMaker.store (maker);
}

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
    // Without an instance there is neither module nor listener, and ProcessFrame hands its input
    // back.
    if (instance == nullptr)
        return;
    if (const auto maker = moduleMaker.load())
        SetModule (maker ({ GetModuleAPI(), host, engine, description, instance.get(),
                            instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels(),
                            instance->acceptsMidi(), instance->producesMidi(), true, &loadData }));
    instance->addListener (this);
}

ExternalVSTProcessor::~ExternalVSTProcessor()
{
    // The module points at the instance: it goes first.
    auto* hosted = GetModule();
    // The base class lets go of the module before it is deleted, so it holds no dangling pointer.
    // Without a module the delete does nothing.
    SetModule (nullptr);
    delete hosted;
    if (instance != nullptr)
    {
        instance->removeListener (this);
        instance->releaseResources();
    }
    instance.reset();
}

OstinelFrame* ExternalVSTProcessor::ProcessFrame (OstinelFrame* in)
{
    return GetModule() != nullptr ? ModuleHostProcessor::ProcessFrame (in) : in;
}

bool ExternalVSTProcessor::HasEditor()
{
    return instance != nullptr && instance->hasEditor();
}

juce::AudioProcessorEditor* ExternalVSTProcessor::CreateEditor()
{
    // JUCE returns the editor that is already open, if there is one, instead of making a second.
    return instance != nullptr ? instance->createEditorIfNeeded() : nullptr;
}

void ExternalVSTProcessor::GetPluginDescription (juce::PluginDescription& out)
{
    // The copy taken at construction also answers when there is no instance.
    out = slotDescription;
}

const juce::AudioProcessorParameterGroup* ExternalVSTProcessor::GetParameterTree()
{
    // The tree belongs to the instance, so the pointer must not outlive this processor.
    return instance != nullptr ? &instance->getParameterTree() : nullptr;
}
} // namespace strumvex
