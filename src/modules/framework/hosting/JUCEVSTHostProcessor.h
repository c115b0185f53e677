#pragma once
// A host processor that describes itself like a plug-in: binary state, an optional editor and a
// plug-in description (VSTHostProcessor.h gives the threads).
#include "modules/framework/hosting/VSTHostProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace strumvex
{
class JUCEVSTHostProcessor : public VSTHostProcessor
{
public:
    // The display name of its own plug-in description.
    std::string GetIdentifier() override;                 // 26
    virtual void GetState (juce::MemoryBlock& block) = 0; // 44
    // Message thread; the caller owns the editor.
    virtual juce::AudioProcessorEditor* CreateEditor() { return nullptr; } // 45
    virtual int Reserved46() { return 0; }                                 // 46
    // Pages of perPage parameters; perPage itself without parameters.
    // clang-format off
    virtual int GetNumPages (int perPage);                                                        // 47
    virtual int Reserved48() { return 0; } // NOLINT(bugprone-virtual-near-miss): a reserved slot of the table // 48
    virtual void GetPluginDescription (juce::PluginDescription& out) = 0;                         // 49
    virtual void* Reserved50() { return nullptr; }                                                // 50
    // clang-format on
};
} // namespace strumvex
