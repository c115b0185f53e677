#include "app/Sv2AudioProcessor.h"
#include <gtest/gtest.h>

namespace strumvex
{
TEST (Sv2AudioProcessor, InputLayoutFollowsChannelCount)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Sv2AudioProcessor mono (1), hex (8);
    EXPECT_EQ (mono.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::mono());
    EXPECT_EQ (hex.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::octagonal());
    EXPECT_EQ (mono.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}
} // namespace strumvex
