#pragma once
// Helpers of the tests that host the Gain Echo test plug-in in a player slot: the plug-in instance
// of a slot and what it does to a block, which shows its state (the gain).
#include "engine/OstinelPlayer.h"
#include "engine/PluginManager.h"
#include "modules/framework/hosting/ExternalVSTProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace strumvex::test
{
// The plug-in hosted in the slot, or null.
inline juce::AudioPluginInstance* HostedPlugin (OstinelPlayer& player, int slot)
{
    auto* manager = player.GetPluginManager (slot);
    auto processor = manager != nullptr ? manager->GetProcessor() : nullptr;
    auto* external = dynamic_cast<ExternalVSTProcessor*> (processor.get());
    return external != nullptr ? external->GetInstance() : nullptr;
}

// The plug-in's output for a stereo block of ones.
inline float OutputForOnes (juce::AudioPluginInstance& plugin)
{
    constexpr int samples = 64;
    plugin.prepareToPlay (48000.0, samples);
    juce::AudioBuffer<float> block (2, samples);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 1.0f, samples);
    juce::MidiBuffer midi;
    plugin.processBlock (block, midi);
    return block.getSample (1, samples - 1);
}
} // namespace strumvex::test
