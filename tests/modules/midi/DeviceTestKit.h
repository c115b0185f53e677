/*
 * Wraps an optional state text in a slot block, parses it and builds the module from the tree,
 * then runs single frames through a fake host. An empty state leaves the load settings null.
 */
#pragma once
// A MIDI Device module in a test host: built from a state text, one block of its frame, and its
// saved text without blanks.
#include "modules/midi/MIDIDeviceModule.h"

#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeParser.h"

#include <memory>
#include <string>

namespace strumvex::test
{
constexpr PluginHostID kDeviceHost = 40;

struct DeviceFixture
{
    explicit DeviceFixture (const std::string& state = {}) : host (juce::AudioProcessor::wrapperType_Standalone), moduleApi (&host.api, kDeviceHost)
    {
        if (! state.empty())
        {
            const std::string slot = "MIDI Device : MIDIDeviceProcessor\n{\n" + state + "\n}\n";
            TextTreeParser parser (slot.data(), (int) slot.size());
            tree = parser.ParseNode();
        }
        load.settings = tree.get();
        module = std::make_unique<MIDIDeviceModule> (moduleApi, nullptr, load);
    }
    OstinelFrame& Block()
    {
        // The row is published before processing and the frame observed after it, which makes one
        // whole block; the result is dereferenced, so it must not be null.
        host.services.player.PublishRow (kDeviceHost);
        OstinelFrame* out = module->ProcessFrame (&input);
        module->ObserveFrame (out);
        return *out;
    }
    std::string Saved()
    {
        ByteBuffer text;
        module->Save (text, nullptr);
        std::string lines;
        // Only spaces go, also those inside names, while line breaks stay for the expected text.
        for (char c : text.ToText())
            if (c != ' ')
                lines += c;
        return lines;
    }

    // Members are destroyed in reverse order: the module goes before the tree, API and host it was
    // built on, and JUCE last.
    juce::ScopedJuceInitialiser_GUI messageThread;
    TestHost host;
    SecretModuleAPI moduleApi;
    std::unique_ptr<TextTreeNode> tree;
    LoadData load;
    std::unique_ptr<MIDIDeviceModule> module;
    OstinelFrame input;
};

} // namespace strumvex::test
