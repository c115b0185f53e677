#pragma once
// What a JUCE host keeps of a VST3 plug-in's state: a binary XML document holding the component's
// state in base64. The plug-in's wrapper hands the component state to the processor as it is.
#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace strumvex::test
{
inline std::string HostStateFor (const std::string& chunk)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (chunk.data(), chunk.size()).toBase64Encoding());
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (state, bytes);
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}
} // namespace strumvex::test
