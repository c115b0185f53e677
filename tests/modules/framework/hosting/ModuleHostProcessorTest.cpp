// A built-in module inside its host processor: preparation, block order, parameter text, drawing
// against processing, the defaults of an empty host and the processor's plug-in answers.
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/api/LoadData.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/hosting/OstinelModule.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace strumvex
{
namespace
{
// The slot the tested processor sits in; cables in these tests link it to other hosts, such as 3
// and 7.
constexpr PluginHostID kProcessorHost = 5;

// Test module that records its preparation and processing calls in a shared log, counts observed
// frames, and can be held inside its drawing so that a test can process a block meanwhile.
class GainModule : public OstinelModule
{
public:
    // The log is kept by reference, so the vector passed in must outlive the module.
    GainModule (ModuleAPI& api, std::vector<std::string>& calls) : OstinelModule (api, kindOther), log (calls) {}

    void Prepare (bool mode, int sampleRate, int blockSize) override
    {
        // Rate and block size go into the text, so one comparison of the log checks arguments,
        // order and number of calls together.
        log.push_back ("prepare " + std::to_string (sampleRate) + " " + std::to_string (blockSize));
    }
    OstinelFrame* ProcessFrame (OstinelFrame* in) override
    {
        log.push_back ("frame");
        return in;
    }
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*) override
    {
        log.push_back ("audio");
        return frame;
    }
    void ObserveFrame (OstinelFrame*) override { ++observed; }
    // Always writes parameter 2 under the key "gain". The loading tests choose their own index, so
    // the same key can fill row 4 or 6.
    bool Save (ByteBuffer& text, FileTree*) override
    {
        SaveParameter (text, "gain", 2);
        return true;
    }
    // Sets drawing first, so another thread can tell that the draw has begun, then stays here
    // until holdDrawing is cleared. With the default of false it returns at once.
    void DrawWithKeys (const Sprite&, MouseState&, KeyState&, RenderComponentInterface*) override
    {
        drawing = true;
        while (holdDrawing.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        drawing = false;
    }

    // Gives the tests direct access to the parameter rows, to set or read them without going
    // through the host.
    ModulationDesc* Row() { return modulations; }

    std::vector<std::string>& log;
    std::atomic<int> observed { 0 };
    std::atomic<bool> holdDrawing { false };
    std::atomic<bool> drawing { false };
};

// Member order matters: the processor is built from host.api and the module writes to calls, so
// both are declared first and destroyed last.
struct HostedGain
{
    HostedGain() : processor (host.api, "Gain", kProcessorHost)
    {
        // The module needs the interface its processor hands out, so it can only be made once the
        // processor exists.
        module = new GainModule (processor.GetModuleAPI(), calls);
        processor.SetModule (module);
    }

    test::TestHost host;
    std::vector<std::string> calls;
    ModuleHostProcessor processor;
    GainModule* module;
};

std::string indented (const ByteBuffer& text)
{
    int depth = 0;
    return text.ToIndentedText (depth);
}

// The parameter node of one "key : ..." text, as a module's loader finds it in its settings.
struct ParsedParameter
{
    // The parser reads from the member copy, not from the argument. As text is declared before
    // root, it is built first and outlives the parsed tree.
    explicit ParsedParameter (const std::string& source) : text (source)
    {
        TextTreeParser parser (text.data(), (int) text.size());
        root = parser.ParseNode();
    }
    // Takes the "gain" child when the parsed root is a wrapper, otherwise the root itself. The
    // reference is valid only while this object lives, and the root must have parsed.
    const TextTreeNode& node() const { return root->FindChild ("gain") != nullptr ? *root->FindChild ("gain") : *root; }

    std::string text;
    std::unique_ptr<TextTreeNode> root;
};

TEST (ModuleHostProcessor, IsPreparedOnceThenConvertsFramesBeforeAudio)
{
    HostedGain g;
    AudioBus bus;
    bus.MakeMono();
    bus.sampleCount = 128;
    OstinelFrame frame;
    // The first block runs at 48000 and the next two at 96000, yet the log may hold a single
    // "prepare 48000 128": a later rate change does not prepare the module again.
    for (int block = 0; block < 3; ++block)
        EXPECT_EQ (ProcessHostBlock (g.processor, bus, &frame, nullptr, block == 0 ? 48000 : 96000), &frame);
    EXPECT_EQ (g.calls, (std::vector<std::string> { "prepare 48000 128", "frame", "audio", "frame", "audio", "frame", "audio" }));
    EXPECT_TRUE (g.processor.IsPrepared());
    // One observation for each of the three blocks, as no drawing is in the way.
    EXPECT_EQ (g.module->observed.load(), 3);
}

TEST (ModuleHostProcessor, ACableSavesAsACableBlockAndLoadsBackAsOne)
{
    HostedGain g;
    ASSERT_TRUE (g.host.api.Connect (3, 2, kProcessorHost, 2));
    ByteBuffer text;
    ASSERT_TRUE (g.processor.Save (text, nullptr));
    const std::string saved = indented (text);
    // The settings-text printer ends indented lines with the indentation of the next piece.
    EXPECT_EQ (saved, "gain : Cable\n{\n   host : 3   \n   parameter : 2   \n}\n");

    // The cable is removed first, so that a SOURCED row afterwards can only come from loading the
    // saved text.
    g.host.api.Disconnect (kProcessorHost, 2, 0);
    ASSERT_NE (g.module->Row()[2].kind, ModulationDesc::SOURCED);
    const ParsedParameter parsed (saved);
    EXPECT_TRUE (g.module->LoadParameter (parsed.node(), 2, ModulationDesc()));
    EXPECT_EQ (g.module->Row()[2].kind, ModulationDesc::SOURCED);
    const ModulationSourcePosition source = g.host.api.FindModulationSource (g.module->Row()[2]);
    EXPECT_EQ (source.host, 3);
    EXPECT_EQ (source.parameter, 2);
}

TEST (ModuleHostProcessor, APlainValueSavesWithTwoDecimals)
{
    HostedGain g;
    // 0.456 must come out as 0.46, which shows rounding; cutting off digits would give 0.45.
    g.module->Row()[2].scale = 0.456f;
    ByteBuffer text;
    g.processor.Save (text, nullptr);
    EXPECT_EQ (indented (text), "gain : 0.46\n");
}

TEST (ModuleHostProcessor, ParameterTextThatIsRefusedChangesNothing)
{
    struct Case
    {
        const char* text;
        bool loaded;
        float value;
    };
    // Plain values always load: 1.7 is clamped to 1, -3 to 0, and text that is no number or
    // overflows becomes 0. A block is refused when its word is not exactly "Cable", when host or
    // parameter is out of range, or when the parameter is missing.
    const Case cases[] = {
        { "gain : 0.25", true, 0.25f },
        { "gain : 1.7", true, 1.0f },
        { "gain : -3", true, 0.0f },
        { "gain : loud", true, 0.0f },
        { "gain : 1e999", true, 0.0f },
        { "gain : cable\n{\n host : 3\n parameter : 2\n}\n", false, 0.7f },
        { "gain : Cable\n{\n host : 0\n parameter : 2\n}\n", false, 0.7f },
        { "gain : Cable\n{\n host : 100\n parameter : 2\n}\n", false, 0.7f },
        { "gain : Cable\n{\n host : 3\n parameter : 100\n}\n", false, 0.7f },
        { "gain : Cable\n{\n host : 3\n}\n", false, 0.7f },
        { "gain : Cable\n{\n host : 99999999999\n parameter : 2\n}\n", false, 0.7f },
        { "gain : Cable\n{\n source :\n {\n  host : -1\n  parameter : 2\n }\n}\n", false, 0.7f },
        { "gain : Knob\n{\n host : 3\n parameter : 2\n}\n", false, 0.7f },
    };
    for (const auto& c : cases)
    {
        HostedGain g;
        // 0.7 differs from every value a successful case expects, so finding it afterwards proves
        // that the refused text left the row alone.
        g.module->Row()[4].SetValue (0.7f);
        const ParsedParameter parsed (c.text);
        EXPECT_EQ (g.module->LoadParameter (parsed.node(), 4, ModulationDesc()), c.loaded) << c.text;
        // Holds for both outcomes: a plain value makes no cable, and a refused cable leaves none
        // behind.
        EXPECT_EQ (g.module->Row()[4].kind, ModulationDesc::ZERO) << c.text;
        EXPECT_FLOAT_EQ (g.module->Row()[4].scale, c.value) << c.text;
    }
}

TEST (ModuleHostProcessor, ACableThatWouldCloseALoopIsNotReportedAsLoaded)
{
    HostedGain g;
    // Host 3 parameter 2 now follows parameter 4 of this host. Loading a cable from 3/2 into
    // parameter 4 would make each follow the other, so it must fail.
    ASSERT_TRUE (g.host.api.Connect (kProcessorHost, 4, 3, 2));
    const ParsedParameter loop ("gain : Cable\n{\n host : 3\n parameter : 2\n}\n");
    EXPECT_FALSE (g.module->LoadParameter (loop.node(), 4, ModulationDesc()));
    EXPECT_NE (g.module->Row()[4].kind, ModulationDesc::SOURCED);
    // The older "source" form still loads.
    const ParsedParameter old ("gain : Cable\n{\n source :\n {\n  host : 7\n  parameter : 1\n }\n}\n");
    EXPECT_TRUE (g.module->LoadParameter (old.node(), 6, ModulationDesc()));
    EXPECT_EQ (g.host.api.FindModulationSource (g.module->Row()[6]).host, 7);
}

TEST (ModuleHostProcessor, TheAudioThreadNeverWaitsForDrawing)
{
    HostedGain g;
    AudioBus bus;
    OstinelFrame frame;
    // Set before the thread starts, so the draw cannot finish before the audio call below is made.
    g.module->holdDrawing = true;
    MouseState mouse;
    KeyState keys;
    std::thread drawer ([&] { g.processor.DrawModule (Sprite(), Sprite(), mouse, keys, nullptr); });
    // Waits until the draw is really under way; otherwise the block could be processed before any
    // drawing began.
    while (! g.module->drawing.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // The hold is released only after this call, so a Process that waited for drawing would hang
    // the test here.
    EXPECT_EQ (g.processor.Process (bus, &frame, nullptr), &frame);
    // During the draw the frame passes through, but the module does not get to observe it.
    EXPECT_EQ (g.module->observed.load(), 0);

    // Must come before the join, since the drawing thread loops until this is cleared.
    g.module->holdDrawing = false;
    drawer.join();
    // With the drawing over, the next block is observed again, which brings the count from 0 to 1.
    g.processor.Process (bus, &frame, nullptr);
    EXPECT_EQ (g.module->observed.load(), 1);
}

TEST (ModuleHostProcessor, DrawingRendersOnlyParametersThatChanged)
{
    HostedGain g;
    MouseState mouse;
    KeyState keys;
    // After a refresh the parameter counts as changed; one draw settles it, and only the new value
    // 0.9 raises the need again.
    g.processor.RefreshFace();
    EXPECT_TRUE (g.module->ParameterNeedsRedraw (3));
    g.processor.DrawModule (Sprite(), Sprite(), mouse, keys, nullptr);
    EXPECT_FALSE (g.module->ParameterNeedsRedraw (3));
    g.module->Row()[3].SetValue (0.9f);
    EXPECT_TRUE (g.module->ParameterNeedsRedraw (3));
    g.processor.DrawModule (Sprite(), Sprite(), mouse, keys, nullptr);
    EXPECT_FALSE (g.module->ParameterNeedsRedraw (3));
    EXPECT_FALSE (g.module->GetParameterTexture (3)->IsEmpty());
}

TEST (ModuleHostProcessor, WithoutAModuleEveryOperationGivesItsDefault)
{
    test::TestHost host;
    ModuleHostProcessor p (host.api, "Empty", kProcessorHost);
    AudioBus bus;
    OstinelFrame frame;
    ByteBuffer text;
    const char state[] = "x";

    struct Case
    {
        const char* what;
        bool ok;
    };
    // The calls run from top to bottom while this array is filled, before any check. Prepare
    // therefore comes last, after the processing calls have run on an unprepared processor.
    const Case cases[] = {
        { "resource", p.LoadResource (nullptr) == "Invalid resource loaded" },
        { "state", ! p.SetState (state, 1) },
        { "save", ! p.Save (text, nullptr) && text.ToText().empty() },
        { "load", ! p.Load (LoadData()) },
        { "stage flags", ! p.NeedsStringAudio() && ! p.AcceptsStringAudio() && ! p.AcceptsDeepBuffer() },
        { "frame", p.ProcessFrame (&frame) == nullptr },
        { "audio passes the frame", p.Process (bus, &frame, nullptr) == &frame },
        { "through the block helper", ProcessHostBlock (p, bus, &frame, nullptr, 44100) == &frame },
        { "reserved 37", p.Reserved37() == 0 },
        { "appearance", p.GetApperance (0, 4).width == 0.0f && p.GetApperance (0, 4).colour.a == 255 },
        { "kind", p.GetModuleKind() == 1 },
        { "module view", p.OpensModuleView (false) && ! p.OpensModuleView (true) },
        { "prepared flag only", p.Prepare (44100, 128) && p.IsPrepared() },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (c.ok) << c.what;
}

TEST (ModuleHostProcessor, ShortDisplayNames)
{
    struct Case
    {
        const char* name;
        const char* shortName;
    };
    // The name is cut after its last colon or slash and then at the first dot, so
    // "amps/clean.nam.BOOKMARK" gives "clean" and ".hidden" gives nothing. The 40-character name
    // keeps its last 26 characters behind "... ".
    const Case cases[] = {
        { "Cabinet:My Cab.wav", "My Cab" },
        { "Backing:songs/live/take 2.mp3", "take 2" },
        { "nam:amps/clean.nam.BOOKMARK", "clean" },
        { "Reverb:Cabinet:hall.wav", "hall" },
        { ".hidden", "" },
        { "abcdefghijklmnopqrstuvwxyz0123456789ABCD", "... opqrstuvwxyz0123456789ABCD" },
        { "Chain", "Chain" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ShortDisplayName (c.name), c.shortName) << c.name;
    // Four characters of lead-in plus 26 kept ones make 30.
    EXPECT_EQ (ShortDisplayName (cases[5].name).size(), 30u);

    // Module titles also lose backslash folders and a ".x64" before ".dll", but keep other dots:
    // "Fuzz.v2.dll" becomes "Fuzz.v2", where a cut at the first dot would leave "Fuzz".
    const Case titles[] = {
        { "Harmonizer.x64.dll", "Harmonizer" },
        { "C:\\Modules\\Fuzz.v2.dll", "Fuzz.v2" },
        { "\\\\server\\Echo.dll", "Echo" },
        { "Cabinet:My Cab.wav", "My Cab" },
    };
    for (const auto& c : titles)
        EXPECT_EQ (ModuleHostProcessor::FaceTitle (c.name), c.shortName) << c.name;
}

TEST (ModuleHostProcessor, AnswersLikeAPlugInWithOneEmptyProgram)
{
    HostedGain g;
    ModuleHostProcessor& p = g.processor;
    EXPECT_EQ (p.GetNumPrograms(), 1);
    EXPECT_EQ (p.GetProgramName (0), "");
    // Choosing a program beyond the single one is tolerated and the name stays empty.
    p.SetCurrentProgram (3);
    EXPECT_EQ (p.GetCurrentProgramName(), "");
    EXPECT_EQ (p.GetNumParameters(), 0);
    EXPECT_EQ (p.GetNumPages (10), 6);
    std::vector<int32_t> layout;
    p.GetParameterLayout (4, layout);
    EXPECT_EQ (layout, (std::vector<int32_t> { -2, -2, -2 }));
    juce::MemoryBlock state;
    p.GetState (state);
    // Stops the test on a wrong size, so that the byte read next surely exists.
    ASSERT_EQ (state.getSize(), 1u);
    EXPECT_EQ (state[0], 0);

    juce::PluginDescription d;
    p.GetPluginDescription (d);
    EXPECT_EQ (d.pluginFormatName, "VOD");
    EXPECT_EQ (d.category, "VOD");
    EXPECT_EQ (d.manufacturerName, "Velmora");
    EXPECT_EQ (d.version, "1.0");
    // Name, file and identifier all repeat the name given to the processor's constructor.
    EXPECT_EQ (d.name, "Gain");
    EXPECT_EQ (d.fileOrIdentifier, "Gain");
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (p.GetIdentifier(), "Gain");
    EXPECT_EQ (p.GetModuleKind(), (int) OstinelModule::kindOther);
}
} // namespace
} // namespace strumvex
