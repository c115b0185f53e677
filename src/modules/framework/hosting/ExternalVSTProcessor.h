#pragma once
// The host processor of a slot that holds an external plug-in: it owns the plug-in instance and
// carries an ExternalVSTModule that runs it. Named after the given name, else after the instance's
// own description. VSTHostProcessor.h gives the threads; the instance is created and destroyed on
// the message thread (the processor factory and the engine's retired list see to that).
#include "modules/framework/hosting/ModuleHostProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace strumvex
{
class OstinelEngine;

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
