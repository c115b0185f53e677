#pragma once
// A host slot's surroundings for the slot tests: the engine, the module API's host side over fake
// interface, engine and player services in a temporary data folder, and the built-in makers.
#include "engine/OstinelEngine.h"
#include "engine/PluginManager.h"
#include "modules/effects/EffectProcessors.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <juce_events/juce_events.h>

namespace strumvex::test
{
class SlotLogger : public juce::Logger
{
public:
    void logMessage (const juce::String&) override {}
};

struct SlotRig
{
    SlotRig()
    {
        juce::MessageManager::getInstance(); // this thread is the message thread
        RegisterEffectProcessors();
        manager.SetEngine (&engine);
    }

    // Makes the player's hand-over of a parameter to the audio thread: the processing row's value.
    void setProcessingValue (int hostId, int parameter, float value)
    {
        host.services.player.processing[(size_t) hostId * 100 + (size_t) parameter].SetValue (value);
    }

    juce::String load (const juce::String& identifier, const juce::String& format = "Built-in", PluginHostID slot = 3)
    {
        juce::PluginDescription d;
        d.fileOrIdentifier = identifier;
        d.name = identifier;
        d.pluginFormatName = format;
        return manager.LoadPlugin (host.api, engine, d, LoadData(), slot);
    }

    TestHost host;
    SlotLogger logger;
    OstinelEngine engine { logger };
    PluginManager manager;
};

// A mono bus of 128 samples of the given value.
struct MonoBus
{
    explicit MonoBus (float value = 1.0f) { fill (value); }

    void fill (float value)
    {
        auto& mono = bus.MakeMono();
        bus.sampleCount = 128;
        mono.count = 128;
        std::fill (std::begin (mono.samples), std::end (mono.samples), value);
    }

    AudioBus bus;
};
} // namespace strumvex::test
