#pragma once
// What a JUCE host keeps of a VST3 plug-in's state: a binary XML document holding the component's
// state in base64. The plug-in's wrapper hands the component state to the processor as it is. And the
// built bundle's plug-in, made the way a host makes it, and the instrument its player chose.
#include "settings/AppDataFolder.h"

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

// The instrument a player chose at the product's first start, as the data folder's preferences keep it:
// "bass", "cello", or empty for a guitar (which keeps none). The plug-in reads it when an instance is made,
// and a restored MINI patch plays the tracker of that choice whichever MINI name the chunk holds, so a
// host that renders a bass through "LOWVANE MINI" has the bass chosen first, as its player had. False when
// the preferences could not be written.
inline bool ChooseInstrument (const std::string& instrument)
{
    const juce::File file = GetAppDataFolderFile ({}).getChildFile ("Preferences/strumvex 3.txt");
    const std::string choice = instrument.empty() ? std::string() : "instrument : " + instrument + "\n";
    return file.getParentDirectory().createDirectory().wasOk() && file.replaceWithText ("strumvex 3 : Strumvex 3 {\n" + choice + "}\n");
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
