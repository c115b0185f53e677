#pragma once
// A MIDI Control module in a test host: blocks at a chosen time, the load-patch commands it queued,
// and its texts.
#include "modules/midi/MIDIControlModule.h"

#include "engine/OstinelEngine.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/framework/voice/AudioBus.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeParser.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace strumvex::test
{
constexpr PluginHostID kControlHost = 32;

inline std::atomic<int64_t> controlNow { 0 };
inline int64_t ControlClock()
{
    return controlNow.load();
}

struct ControlFixture
{
    explicit ControlFixture (int wrapperType = juce::AudioProcessor::wrapperType_Standalone)
        : host (wrapperType), moduleApi (&host.api, kControlHost), engine (logger)
    {
        bus.sampleCount = 128;
    }

    // Builds the module, with the module's block of a patch when state is not empty.
    MIDIControlModule& Make (const std::string& state = {})
    {
        if (! state.empty())
        {
            const std::string slot = "MIDI Control : MIDIControlProcessor\n{\n" + state + "\n}\n";
            TextTreeParser parser (slot.data(), (int) slot.size());
            tree = parser.ParseNode();
        }
        load.settings = tree.get();
        module = std::make_unique<MIDIControlModule> (moduleApi, &engine, load);
        module->GetProcessor().SetClock (&ControlClock);
        module->Prepare (false, 48000, 128);
        return *module;
    }

    // One block at that time; the player publishes the rows first, the host observes the frame after.
    void Block (int64_t atMs)
    {
        controlNow.store (atMs);
        host.services.player.PublishRow (kControlHost);
        module->Process (bus, &frame, nullptr);
        module->ObserveFrame (&frame);
    }

    // The load-patch texts queued since the last call.
    std::vector<std::string> Commands()
    {
        module->DeliverPatchCommands();
        std::vector<std::string> texts;
        for (const auto& c : host.services.commands)
            if (c.type == 3)
                texts.push_back (c.argument);
        host.services.commands.clear();
        return texts;
    }

    std::string Saved()
    {
        ByteBuffer text;
        module->Save (text, nullptr);
        return text.ToText();
    }

    juce::ScopedJuceInitialiser_GUI messageThread;
    TestHost host;
    SecretModuleAPI moduleApi;
    QuietLogger logger;
    OstinelEngine engine;
    std::unique_ptr<TextTreeNode> tree;
    LoadData load;
    std::unique_ptr<MIDIControlModule> module;
    AudioBus bus;
    OstinelFrame frame;
};
} // namespace strumvex::test
