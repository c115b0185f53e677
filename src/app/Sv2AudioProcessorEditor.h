#pragma once
// The processor's editor window: opens at the remembered size (or the build's default, within the
// display) and remembers every new size. The interface itself comes with the render switch.
#include <juce_audio_processors/juce_audio_processors.h>

namespace strumvex
{
class Sv2AudioProcessor;

class Sv2AudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit Sv2AudioProcessorEditor (Sv2AudioProcessor& processor);
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The size an editor opens at: the remembered one when it is plausible (width 200 to 2999,
    // height 200 to 1999), else 1320 x 900 standalone or 800 x 500 in a plug-in, at most 90 % of
    // the display's user area (empty when there is no display).
    static juce::Point<int> OpeningSize (int rememberedWidth, int rememberedHeight, bool standalone,
                                         juce::Rectangle<int> userArea);

private:
    Sv2AudioProcessor& owner;
};
} // namespace strumvex
