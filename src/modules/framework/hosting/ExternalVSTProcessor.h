#pragma once
// The host processor of a slot that holds an external plug-in: it owns the plug-in instance and
// carries the module that runs it, which the MIDI layer makes (RegisterExternalModuleMaker). Named
// after the given name, else after the instance's own description. VSTHostProcessor.h gives the
// threads; the instance is created and destroyed on the message thread (the processor factory and
// the engine's retired list see to that).
#include "modules/framework/hosting/ModuleHostProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace strumvex
{
class OstinelEngine;
class OstinelModule;

// What the module of an external plug-in slot is made from.
struct ExternalModuleRequest
{
    ModuleAPI& api;
    PluginHostID host;
    OstinelEngine* engine;
    const juce::PluginDescription& description;
    juce::AudioProcessor* plugin; // owned by the processor
    int inputChannels, outputChannels;
    bool acceptsMidi, producesMidi, knobsEditable;
    const LoadData* load;
};

using ExternalModuleMaker = OstinelModule* (*) (const ExternalModuleRequest& request);

// A hosted plug-in's state in a patch: the resource file "plugin <host>.bin" of the patch folder, or,
// without a folder, inline base-64 text of at most this many bytes.
inline constexpr size_t kMaxInlinePluginState = 100;
std::string PluginStateFileName (PluginHostID host);
// Whether a state text names such a file ("plugin <digits>.bin"); nothing else is looked up in the
// patch folder.
bool IsPluginStateFileName (const std::string& text);

// Installs the maker of external plug-in modules (the MIDI layer does, at start-up, before the first
// slot is filled). Without one a processor holds no module: the slot passes its voices and audio on.
void RegisterExternalModuleMaker (ExternalModuleMaker maker);

class ExternalVSTProcessor : public ModuleHostProcessor, public juce::AudioProcessorListener
{
public:
    ExternalVSTProcessor (ModuleAPI& api, OstinelEngine& engine, PluginHostID host,
                          const juce::PluginDescription& description, std::unique_ptr<juce::AudioPluginInstance> instance,
                          const juce::String& name, const LoadData& loadData);
    ~ExternalVSTProcessor() override;

    bool HasEditor() override;
    juce::AudioProcessorEditor* CreateEditor() override;
    // The slot's description (what a patch stores to load the plug-in again).
    void GetPluginDescription (juce::PluginDescription& out) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    const juce::AudioProcessorParameterGroup* GetParameterTree();

    juce::AudioPluginInstance* GetInstance() const { return instance.get(); }
    PluginHostID GetHost() const { return host; }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

private:
    OstinelEngine* engine;
    PluginHostID host;
    juce::PluginDescription slotDescription;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace strumvex
