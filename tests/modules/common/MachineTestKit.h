#pragma once
// What the MIDI machine tests share: the real host side of the module API over the fake interface,
// engine and player, one module side per host that keeps the info texts it was given, the player's
// publication of the drawing row to the processing row, a scripted transport, the instrument settings
// a tracker declares, frame builders, and a state round trip through the real settings parser.
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/drawing/drawlist/DrawListReader.h"
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"
#include "settings/TextTreeParser.h"

#include "modules/common/DrawnTexts.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/common/RecordingModuleAPI.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace strumvex::test
{
// One host slot for a machine under test.
struct MachineHost
{
    static constexpr int kBlockSamples = 128;
    static constexpr double kSampleRate = 48000.0;

    explicit MachineHost (int32_t hostId = 33) : hostId (hostId), api (&host.api, hostId) {}

    // The name GetCurrentPatchRecord reports: set it before the module is made, as the loader does.
    void setPatchName (const std::string& name) { host.services.patch.name = name; }
    void setInstrumentKind (int32_t kind) { host.api.SetInstrumentKind (kind); }
    void setTrackingRange (int32_t lowest, int32_t highest) { host.api.SetTrackingRange (lowest, highest); }
    void setOpenNote (int string, int32_t note) { host.services.player.SetOpenStringNote (string, note); }

    ModulationDesc* drawingRow() { return host.api.GetRenderModulations (hostId); }
    ModulationDesc* processingRow() { return host.api.GetProcessModulations (hostId); }
    // What the player does before every block: the drawing table becomes the processing table.
    void publishRows() { host.services.player.tables.PublishTo (host.services.player.processing.data()); }

    // The transport as the engine hands it out; advanceBlock moves it on by one 128-sample block.
    void setTransport (int32_t tempo, bool playing, double ppq)
    {
        auto& t = host.services.engine.transport;
        t.tempo = tempo;
        t.playing = playing;
        t.ppqPosition = ppq;
    }
    void advanceBlock()
    {
        auto& t = host.services.engine.transport;
        const double beats = t.tempo / 60.0 * kBlockSamples / kSampleRate;
        if (t.playing)
            t.ppqPosition += beats;
        t.beatClock += beats;
        ++t.blockCounter;
    }

    int32_t hostId;
    TestHost host;
    RecordingModuleAPI api;
};

// Frame builders. A new voice is at age 1, as a tracker hands it out in its first frame.
inline OstinelFrame::Voice& addVoice (OstinelFrame& frame, int32_t id, int note, float level = 100.0f, int string = -1,
                                      float pitch = -1.0f)
{
    auto& v = frame.voices[frame.numVoices++];
    v = OstinelFrame::Voice (id, note, pitch < 0.0f ? (float) note : pitch, level, 0.5f, false, string);
    return v;
}

// One more block of every voice, its pitch and level unchanged.
inline void stepVoices (OstinelFrame& frame)
{
    for (int i = 0; i < frame.numVoices; ++i)
    {
        auto& v = frame.voices[i];
        v.Update (v.sourcePitch, v.GetPitch(), v.GetNewestLevel(), v.GetNewestBrightness());
    }
}

inline void bendVoice (OstinelFrame& frame, int32_t id, float pitch)
{
    if (auto* v = frame.GetVoiceById (id))
        v->Update (v->sourcePitch, pitch, v->GetNewestLevel(), v->GetNewestBrightness());
}

inline void releaseVoice (OstinelFrame& frame, int32_t id)
{
    for (int i = 0; i < frame.numVoices; ++i)
        if (frame.voices[i].id == id)
        {
            frame.RemoveVoiceAt (i);
            return;
        }
}

// A slot's settings as the patch hands them to its module (a block around the module's own lines),
// parsed by the real parser.
inline std::unique_ptr<TextTreeNode> parseSlotSettings (const std::string& moduleText)
{
    const std::string slot = "Module : Module\n{\n" + moduleText + "\n}\n";
    TextTreeParser parser (slot.data(), (int) slot.size());
    return parser.ParseNode();
}

inline std::string savedText (OstinelModule& module)
{
    ByteBuffer text;
    module.Save (text, nullptr);
    return text.ToText();
}

// Each text a texture's colour layer draws, with the red level of the colour it is drawn in.
inline std::vector<std::pair<std::string, int>> litTextsOf (const Texture* texture)
{
    std::vector<std::pair<std::string, int>> texts;
    if (texture == nullptr)
        return texts;
    DrawListReader reader (texture->GetLayer (0));
    DrawCommand c;
    int red = 0;
    while (reader.Next (c))
    {
        if (c.Op() == DrawOp::SetColor)
            red = c.Colour().r;
        else if (c.Op() == DrawOp::Text)
            texts.emplace_back (std::string (c.Text()), red);
    }
    return texts;
}

inline std::string firstTextOf (const Texture* texture)
{
    const auto texts = textsOf (texture);
    return texts.empty() ? std::string() : texts.front();
}

// A module made on the host's module side, with the settings text as the patch would hand it (none
// when empty), and the rows published as the player does before the first block.
template <typename Module>
std::unique_ptr<Module> makeMachine (MachineHost& host, const std::string& settings = {})
{
    LoadData load;
    std::unique_ptr<TextTreeNode> tree;
    if (! settings.empty())
    {
        tree = parseSlotSettings (settings);
        load.settings = tree.get();
    }
    auto module = std::make_unique<Module> (host.api, load);
    host.publishRows();
    return module;
}

// Save, the real parser, a new module made from what was saved, Save again: the text a patch would
// hold after one more save. make(loadData) builds a module on the same host.
template <typename Make>
std::pair<std::string, std::string> saveLoadSave (OstinelModule& module, Make&& make)
{
    const std::string first = savedText (module);
    const auto tree = parseSlotSettings (first);
    LoadData load;
    load.settings = tree.get();
    auto again = make (load);
    return { first, savedText (*again) };
}
} // namespace strumvex::test
