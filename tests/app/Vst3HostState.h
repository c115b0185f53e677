#pragma once
// What a JUCE host keeps of a VST3 plug-in's state: a binary XML document holding the component's
// state in base64. The plug-in's wrapper hands the component state to the processor as it is. And the
// built bundle's plug-in, made the way a host makes it.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <memory>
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

// The processor's own chunk inside a host's state: the component state without the trailer that the
// wrapper appends (8 zero bytes, its private data, the data's 64-bit size and "JUCEPrivateData").
inline std::string ProcessorChunkOf (const std::string& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.data(), (int) hostState.size());
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return {};
    juce::MemoryBlock component;
    if (! component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
        return {};
    std::string bytes (static_cast<const char*> (component.getData()), component.getSize());
    const std::string magic = "JUCEPrivateData";
    if (bytes.size() < magic.size() + 16 || bytes.compare (bytes.size() - magic.size(), magic.size(), magic) != 0)
        return bytes;
    uint64_t privateSize = 0;
    std::memcpy (&privateSize, bytes.data() + bytes.size() - magic.size() - 8, 8);
    if (privateSize > bytes.size() - magic.size() - 16)
        return {};
    return bytes.substr (0, bytes.size() - magic.size() - 16 - (size_t) privateSize);
}

#if defined(STRUMVEX_VST3_BUNDLE)
// An instance of the built bundle's one plug-in; null, with error saying why, when there is none.
inline std::unique_ptr<juce::AudioPluginInstance> CreateBuiltVst3 (juce::VST3PluginFormat& format, double rate, int block,
                                                                   juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (STRUMVEX_VST3_BUNDLE).getFullPathName());
    if (found.size() != 1)
    {
        error = "the bundle lists " + juce::String (found.size()) + " plug-ins";
        return nullptr;
    }
    return format.createInstanceFromDescription (*found[0], rate, block, error);
}
#endif
} // namespace strumvex::test
