// The hexaphonic tracker's face on recorded draw lists: nothing before the worker knows its rate, the
// "NO HEX INPUT!" button that opens the device settings of its own host, the configuration toggle, the
// knob captions and the statistics.
#include "HexTrackerRig.h"

#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/framework/drawing/Texture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace strumvex::test
{
namespace
{
const Sprite kHexFace (400, 300);

MouseState ClickAt (float fx, float fy)
{
    MouseState m;
    m.mx = (int) (fx * kHexFace.ww);
    m.my = (int) (fy * kHexFace.hh);
    m.clicks = 1;
    return m;
}

class RecordingRender : public RenderComponentInterface
{
public:
    int GetRedrawMode() const override { return 0; }
    void OpenView (View*) override {}
    void OpenViewOfKind (int32_t kind, int32_t host) override { opened.emplace_back (kind, host); }
    int32_t GetFrameNumber() const override { return 0; }

    std::vector<std::pair<int, int>> opened;
};
} // namespace

TEST (HexTrackerModuleFace, NoHexInputOpensTheDeviceSettingsOfItsOwnHost)
{
    HexTrackerRig rig;
    RecordingRender render;
    MouseState click = ClickAt (0.2f, 0.2f);
    rig.module->Draw (kHexFace, click, &render);
    EXPECT_TRUE (render.opened.empty()) << "the face waits for the worker's rate";

    AudioBus mono;
    FillMonoBus (mono, std::vector<float> (256, 0.0f), 0);
    EXPECT_EQ (rig.module->ProcessBlock256 (mono), nullptr);
    ASSERT_NE (rig.module->GetNoInputTexture(), nullptr);
    EXPECT_TRUE (rig.module->GetNoInputTexture()->ContainsText ("NO HEX INPUT!"));
    click = ClickAt (0.2f, 0.2f);
    rig.module->Draw (kHexFace, click, &render);
    ASSERT_EQ (render.opened.size(), 1u);
    EXPECT_EQ (render.opened[0], std::make_pair (4, (int) rig.api.moduleApi.GetHost()));
    EXPECT_FALSE (rig.module->IsConfigurationShown());

    // With string audio the same button toggles the configuration page.
    ASSERT_NE (rig.Block (0), nullptr);
    click = ClickAt (0.2f, 0.2f);
    rig.module->Draw (kHexFace, click, &render);
    EXPECT_EQ (render.opened.size(), 1u);
    EXPECT_TRUE (rig.module->IsConfigurationShown());
    EXPECT_TRUE (rig.module->GetButtonTexture()->ContainsText ("CONFIGURE"));
}

// A mono host input never starts the analysis, so the worker never learns its rate: the face shows
// "NO HEX INPUT!" all the same, and its button opens the device settings.
TEST (HexTrackerModuleFace, AnInputNarrowerThanTheStringsShowsNoHexInputBeforeTheWorkerRuns)
{
    HexTrackerRig rig;
    RecordingRender render;
    AudioBus mono;
    FillMonoBus (mono, std::vector<float> (256, 0.0f), 0);
    rig.module->RouteStringAudio (mono);
    ASSERT_EQ (rig.module->GetWorkerSampleRate(), 0);
    MouseState click = ClickAt (0.2f, 0.2f);
    rig.module->Draw (kHexFace, click, &render);
    ASSERT_EQ (render.opened.size(), 1u);
    EXPECT_EQ (render.opened[0], std::make_pair (4, (int) rig.api.moduleApi.GetHost()));
}

TEST (HexTrackerModuleFace, TheInputStripStaysLitAfterTheWorkerMissedABlock)
{
    HexTrackerRig rig;
    const auto stripMeter = [&] {
        rig.api.moduleApi.ClearDrawRecords();
        MouseState away;
        rig.module->Draw (kHexFace, away, nullptr);
        for (const Sprite& s : rig.api.moduleApi.GetDrawRecords())
            if (s.texture == rig.module->GetLabelTexture())
                return s.meter;
        return -1.0f;
    };
    ASSERT_NE (rig.Block (0), nullptr); // the worker's rate is known
    EXPECT_EQ (stripMeter(), 0.0f);

    // No worker runs here: at real time the blocks fall due unanalysed.
    AudioBus strings;
    strings.sampleCount = 128;
    for (int block = 0; block < 6; ++block)
    {
        strings.MakeStrings().frames = 128;
        rig.module->Process (strings, nullptr, nullptr);
    }
    EXPECT_GT (rig.module->GetMissedBlocks(), 0);
    EXPECT_EQ (stripMeter(), 1.0f);
}

TEST (HexTrackerModuleFace, KnobCaptionsAndStatistics)
{
    HexTrackerRig rig;
    // clang-format off
    const std::pair<int, const char*> captions[] { { 0, "NOISE FLOOR" }, { 1, "GATE" }, { 2, "INPUT GAIN" },
                                                   { 3, "TOLERANCE" },   { 4, "CONFIDENCE" }, { 9, "DYNAMICS" } };
    // clang-format on
    for (const auto& [parameter, caption] : captions)
    {
        Texture* texture = rig.module->GetParameterTexture (parameter);
        ASSERT_NE (texture, nullptr);
        rig.module->RenderParameterTexture (parameter, texture, false);
        EXPECT_TRUE (texture->ContainsText (caption)) << caption;
    }
    // Defaults: noise floor -78 dB, input gain from the host's 0 dB.
    EXPECT_TRUE (rig.module->GetParameterTexture (0)->ContainsText ("-78dB"));
    EXPECT_TRUE (rig.module->GetParameterTexture (2)->ContainsText ("0dB"));
    // No voice made yet: the delay is 0, not a division by nothing.
    EXPECT_EQ (rig.module->GetDelayFigure(), 0);
    EXPECT_EQ (rig.module->GetShortVoiceFigure(), 0);
    rig.module->RenderFace ("Strumvex 3 HEX");
    EXPECT_TRUE (rig.module->GetFaceTexture()->ContainsText ("VELMORA"));
}
} // namespace strumvex::test
