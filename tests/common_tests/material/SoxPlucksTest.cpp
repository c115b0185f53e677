#include "common/material/SoxPlucks.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace strumvex::test
{
namespace
{
// The tests render the strums at test time; the note trace and the figures in the commits read the set the
// material script writes. Both must be the same material: the same notes at the same times, the same sound.
TEST (SoxPlucks, TheStrumsSetIsTheMaterialScriptsStrums)
{
    const TempFolder folder;
    juce::ChildProcess script;
    const juce::String path = juce::String (STRUMVEX_SOURCE_DIR) + "/scripts/make-pluck-material";
    ASSERT_TRUE (script.start (juce::StringArray { "bash", path, folder.file().getFullPathName(), "strums" }, 0));
    ASSERT_TRUE (script.waitForProcessToFinish (120000));
    if (script.getExitCode() != 0)
        GTEST_SKIP() << "the material script did not run (sox missing?)";
    for (const int rate : { 44100, 48000 })
    {
        const auto written = MaterialFile::read (folder.child ("strums-" + juce::String (rate) + ".wav"));
        ASSERT_TRUE (written.has_value()) << rate;
        const auto rendered = renderSoxStrums (rate);
        ASSERT_TRUE (rendered.has_value()) << rate;
        EXPECT_EQ (rendered->sampleRate, rate);
        ASSERT_EQ (rendered->notes.size(), written->notes.size()) << rate;
        for (std::size_t i = 0; i < written->notes.size(); ++i)
        {
            EXPECT_EQ (rendered->notes[i].note, written->notes[i].note) << rate << " Hz, note " << i;
            EXPECT_NEAR (rendered->notes[i].onset, written->notes[i].onset, 1e-6) << rate << " Hz, note " << i;
            EXPECT_NEAR (rendered->notes[i].offset, written->notes[i].offset, 1e-6) << rate << " Hz, note " << i;
        }
        // sox mixes in fixed point: the sums agree to far below any level the trackers see.
        ASSERT_EQ (rendered->samples.size(), written->samples.size()) << rate;
        float largest = 0.0f, peak = 0.0f;
        for (std::size_t s = 0; s < written->samples.size(); ++s)
        {
            largest = std::max (largest, std::fabs (rendered->samples[s] - written->samples[s]));
            peak = std::max (peak, std::fabs (written->samples[s]));
        }
        EXPECT_GT (peak, 0.1f) << rate;
        EXPECT_LT (largest, 1e-5f) << rate;
    }
}
} // namespace
} // namespace strumvex::test
