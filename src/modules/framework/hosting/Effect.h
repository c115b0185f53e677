#pragma once
// A named host processor that describes itself as a built-in effect with a stereo input and output.
#include "modules/framework/hosting/JUCEVSTHostProcessor.h"

namespace strumvex
{
class Effect : public JUCEVSTHostProcessor
{
public:
    Effect (juce::String name, juce::String description);

    std::string GetName() override { return name.toStdString(); }
    int GetNumInputChannels() override { return 2; }
    int GetNumOutputChannels() override { return 2; }
    void GetPluginDescription (juce::PluginDescription& out) override;

protected:
    juce::String name; // the factory's name: a module name, a resource path or a library file name
    juce::String description;
};
} // namespace strumvex
