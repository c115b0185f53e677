/*
 * Feeds voices to a tuner module and reads back the lines it draws and the mean pitches it
 * reports. A frame of voices goes through Process, which measures them; Draw then leaves sprites
 * in the fake host's draw records, and the helpers turn those into positions and thicknesses.
 * Process has to come before Draw or MeanPitch, because the tests read what the latest frame left
 * behind.
 */
#include "modules/machines/PolyTunerModule.h"

#include "modules/common/MachineTestKit.h"
#include "modules/framework/voice/AudioBus.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
struct Line
{
    float x, thickness;
};

// The lines one face frame draws into a 100 x 70 sprite (a tenth of the fake canvas's height, so a
// recorded thickness is a tenth of the asked one).
std::vector<Line> drawnLines (MachineHost& host, PolyTunerModule& tuner)
{
    // Without this, sprites recorded by an earlier frame would be counted as lines of this one.
    host.api.ClearDrawRecords();
    MouseState mouse;
    Sprite face (100, 70);
    tuner.Draw (face, mouse, nullptr);
    std::vector<Line> lines;
    for (const Sprite& r : host.api.GetDrawRecords())
        if (r.kind == 2 && r.points != nullptr)
            lines.push_back ({ r.points[0].x, r.CurveThickness() * 10.0f });
    return lines;
}

std::vector<Line> linesFor (const std::vector<float>& pitches, int lowest = 40)
{
    MachineHost host;
    host.setTrackingRange (lowest, 103);
    auto tuner = makeMachine<PolyTunerModule> (host);
    OstinelFrame frame;
    for (size_t i = 0; i < pitches.size(); ++i)
        addVoice (frame, (int32_t) i + 1, (int) pitches[i], 100.0f, -1, pitches[i]);
    AudioBus bus;
    // The same pointer comes back: the tuner only listens and hands the frame on.
    EXPECT_EQ (tuner->Process (bus, &frame, nullptr), &frame);
    return drawnLines (host, *tuner);
}

TEST (PolyTuner, LinesStandAtThePitchAcrossFortySemitones)
{
    struct Case
    {
        float pitch;
        int lowest;
        bool drawn;
        float x;
    };
    // A semitone is 0.02 of the width, starting at 0.1 for the lowest note: pitch 40 over a lowest
    // note of 28 gives 0.1 + 12 * 0.02 = 0.34. Pitch 34 would land at -0.02 and 85 at 1.0, and
    // neither is drawn.
    const Case cases[] = {
        // clang-format off
        { 40.0f, 40, true, 0.1f }, { 80.0f, 40, true, 0.9f }, { 34.0f, 40, false, 0.0f }, { 85.0f, 40, false, 0.0f },
        { 40.0f, 28, true, 0.34f },   // a bass tracker's lower range moves the line right
        // clang-format on
    };
    for (const auto& c : cases)
    {
        const auto lines = linesFor ({ c.pitch }, c.lowest);
        ASSERT_EQ (lines.size(), c.drawn ? 1u : 0u) << c.pitch;
        if (c.drawn)
            EXPECT_NEAR (lines[0].x, c.x, 1.0e-5) << c.pitch;
    }
}

TEST (PolyTuner, ThicknessGrowsWithTheDistanceFromTheSemitone)
{
    // Sharp and flat count alike: 0.3 away gives 0.05 + 5 * 0.3 = 1.55.
    for (const auto& [pitch, thickness] : { std::pair { 64.0f, 0.05f }, { 64.3f, 1.55f }, { 63.7f, 1.55f } })
    {
        const auto lines = linesFor ({ pitch });
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_NEAR (lines[0].thickness, thickness, 1.0e-4) << pitch;
    }
}

TEST (PolyTuner, EightVoicesShowSixLinesAndMeansUseTheNewestEighteenPitches)
{
    EXPECT_EQ (linesFor ({ 50, 52, 54, 56, 58, 60, 62, 64 }).size(), 6u);

    MachineHost host;
    auto tuner = makeMachine<PolyTunerModule> (host);
    OstinelFrame frame;
    auto& v = addVoice (frame, 1, 60, 100.0f, -1, 70.0f);
    AudioBus bus;
    tuner->Process (bus, &frame, nullptr);
    EXPECT_FLOAT_EQ (tuner->MeanPitch (0), 70.0f) << "a first update is measured from its single pitch";
    // Twelve pitches of 50 are followed by eighteen of 60, so one older pitch in the mean would
    // already pull it down to about 59.47.
    for (int k = 0; k < 30; ++k)
        v.Update (60.0f, k < 12 ? 50.0f : 60.0f, 100.0f, 0.5f);
    tuner->Process (bus, &frame, nullptr);
    EXPECT_FLOAT_EQ (tuner->MeanPitch (0), 60.0f);
    frame.numVoices = 0;
    tuner->Process (bus, &frame, nullptr);
    EXPECT_EQ (tuner->MeasuredVoices(), 0);
}
} // namespace
} // namespace strumvex::test
