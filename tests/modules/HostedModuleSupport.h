#pragma once
// A built-in module hosted in slot 5 of a fake host side, built from a settings text or a binary state.
// The fake player does not copy the render row into the processing row: Sync does it before a block.
#include "modules/common/ModuleHostFakes.h"

#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "modules/framework/voice/AudioBus.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"
#include "settings/TextTreeParser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace strumvex::test
{
inline constexpr PluginHostID kModuleHost = 5;

// A slot's settings lines, parsed as the lines of its block into load.settings (nothing for an empty
// text); the tree must outlive load.
inline std::unique_ptr<TextTreeNode> ParseSlotSettings (const std::string& text, LoadData& load)
{
    if (text.empty())
        return nullptr;
    const std::string source = "{\n" + text + "}\n";
    TextTreeParser parser (source.data(), (int) source.size());
    auto root = std::make_unique<TextTreeNode>();
    if (parser.ParseBlock (*root))
        load.settings = root.get();
    return root;
}

template <typename Module>
struct HostedModule
{
    // text: the slot's settings lines (empty: none); binary: a binary state (null: none); before: runs
    // on the host side before the module is made.
    explicit HostedModule (const std::string& text = "", const std::vector<uint8_t>* binary = nullptr,
                           const std::function<void (TestHost&)>& before = {})
        : processor (host.api, "Module", kModuleHost)
    {
        if (before)
            before (host);
        LoadData load;
        const auto root = ParseSlotSettings (text, load);
        LoadData::Bytes bytes;
        if (binary != nullptr)
        {
            bytes.begin = binary->data();
            bytes.end = binary->data() + binary->size();
            load.state = &bytes;
        }
        module = new Module (processor.GetModuleAPI(), load);
        processor.SetModule (module);
    }

    ModulationDesc* Render() { return host.services.player.tables.GetRow (kModuleHost); }
    ModulationDesc* Processing() { return &host.services.player.processing[(size_t) kModuleHost * 100]; }
    void Sync() { std::copy_n (Render(), 100, Processing()); }

    std::string Saved()
    {
        ByteBuffer text;
        module->Save (text, nullptr);
        int depth = 0;
        return text.ToIndentedText (depth);
    }

    test::TestHost host;
    ModuleHostProcessor processor;
    Module* module = nullptr;
};

// The lines of a saved text, each stripped of trailing blanks.
inline std::vector<std::string> Lines (const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text)
    {
        if (c == '\n')
        {
            while (! line.empty() && line.back() == ' ')
                line.pop_back();
            lines.push_back (line);
            line.clear();
        }
        else
            line += c;
    }
    return lines;
}

// The bytes of some floats, as a binary state holds them.
inline std::vector<uint8_t> Floats (std::initializer_list<float> values)
{
    std::vector<uint8_t> bytes (values.size() * 4);
    std::memcpy (bytes.data(), std::data (values), bytes.size());
    return bytes;
}
} // namespace strumvex::test
