// A VST3 instrument in a slot plays the slot's voices: the note sets its pitch, and a voice that
// glides bends it through its MPE channel's pitch wheel.
#include "SlotTestSupport.h"

#include "modules/framework/hosting/ExternalVSTProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#ifdef STRUMVEX_SINE_INSTRUMENT_BUNDLE
namespace strumvex::test
{
namespace
{
juce::PluginDescription sineInstrumentDescription()
{
    return DescriptionOfBundle (STRUMVEX_SINE_INSTRUMENT_BUNDLE);
}

// The frequency of a clean tone from its rising zero crossings, placed between samples.
double Frequency (const std::vector<float>& samples, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            const double at = (double) (i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}
} // namespace

TEST (HostedInstrument, AVoicePlaysItsNoteAndGlidesThroughItsChannelsBend)
{
    SlotRig rig;
    const auto description = sineInstrumentDescription();
    ASSERT_EQ (description.name, "Sine Instrument");
    ASSERT_EQ (rig.manager.LoadPlugin (rig.host.api, rig.engine, description, LoadData(), 3), "");
    rig.publishParameters (3);
    rig.manager.GetProcessor()->Prepare (48000, 128);

    OstinelFrame in;
    auto& voice = in.voices[in.numVoices++];
    voice = OstinelFrame::Voice (NextVoiceId(), 69, 69.0f, 80.0f, 0.5f, false, 0);
    int block = 0;
    // Runs blocks of the voice at a pitch and collects the slot's left channel after the first one.
    const auto play = [&] (float pitch, int blocks) {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            if (block > 0)
                voice.Update (pitch, pitch, 80.0f, 0.5f);
            MonoBus bus (0.0f);
            EXPECT_NE (rig.manager.Process (bus.bus, block++, 48000, &in, nullptr), nullptr);
            EXPECT_EQ (bus.bus.layout, AudioBus::kStereo);
            if (b > 0 && bus.bus.stereo != nullptr)
                out.insert (out.end(), bus.bus.stereo->left, bus.bus.stereo->left + 128);
        }
        return out;
    };
    std::vector<float> tone;
    tone = play (69.0f, 80);
    EXPECT_NEAR (Frequency (tone, 48000.0), 440.0, 0.05);
    tone = play (71.0f, 80);
    EXPECT_NEAR (Frequency (tone, 48000.0), 493.88, 0.1);
}
} // namespace strumvex::test
#endif
