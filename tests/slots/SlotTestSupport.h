#pragma once
// A host slot's surroundings for the slot tests: the engine, the module API's host side over fake
// interface, engine and player services in a temporary data folder, and the built-in makers and
// the hosted plug-in module's maker.
#include "engine/OstinelEngine.h"
#include "engine/PluginManager.h"
#include "modules/effects/EffectProcessors.h"
#include "modules/midi/ExternalVSTModule.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>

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
        RegisterExternalPluginModule();
        manager.SetEngine (&engine);
    }

    // Makes the player's hand-over of a parameter to the audio thread: the processing row's value.
    void setProcessingValue (int hostId, int parameter, float value)
    {
        host.services.player.processing[(size_t) hostId * 100 + (size_t) parameter].SetValue (value);
    }

    // The player's copy of a host's render row into its processing row.
    void publishParameters (int hostId)
    {
        const ModulationDesc* render = host.services.player.tables.GetRow (hostId);
        for (int p = 0; p < 100; ++p)
            host.services.player.processing[(size_t) hostId * 100 + (size_t) p] = render[p];
    }

    juce::String load (const juce::String& identifier, const juce::String& format = "Built-in", PluginHostID slot = 3)
    {
        juce::PluginDescription d;
        d.fileOrIdentifier = identifier;
        d.name = identifier;
        d.pluginFormatName = format;
        return manager.LoadPlugin (host.api, engine, d, LoadData(), slot);
    }

    // Loads the way the interface's loader does: on a thread of its own, while this thread runs the
    // message loop (the loader waits for the message thread).
    juce::String loadOnLoaderThread (const juce::PluginDescription& description, PluginHostID slot = 3)
    {
        juce::String error;
        std::atomic<bool> done { false };
        std::thread loader ([&] {
            error = manager.LoadPlugin (host.api, engine, description, LoadData(), slot);
            done = true;
        });
        while (! done.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        loader.join();
        return error;
    }

    TestHost host;
    SlotLogger logger;
    OstinelEngine engine { logger };
    PluginManager manager;
};

// The description of the first plug-in in a VST3 bundle built for the tests; empty when none.
inline juce::PluginDescription DescriptionOfBundle (const juce::String& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (bundle).getFullPathName());
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

// The description of a VST 2 plug-in library built for the tests; empty when none.
inline juce::PluginDescription DescriptionOfVst2Library (const juce::String& library)
{
    juce::VSTPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (library).getFullPathName());
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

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
