#pragma once
// The processor's editor window: opens at the remembered size (or the build's default, within the
// display) and remembers every new size. Its one child, the render switch, follows the editor's size
// once resizing has paused for 0.2 seconds.
#include "app/RenderSwitchComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace strumvex
{
class Sv2AudioProcessor;

class Sv2AudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit Sv2AudioProcessorEditor (Sv2AudioProcessor& processor);
    ~Sv2AudioProcessorEditor() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    // The size an editor opens at: the remembered one when it is plausible (width 200 to 2999,
    // height 200 to 1999), else 1320 x 900 standalone or 800 x 500 in a plug-in, at most 90 % of
    // the display's user area (empty when there is no display).
    static juce::Point<int> OpeningSize (int rememberedWidth, int rememberedHeight, bool standalone,
                                         juce::Rectangle<int> userArea);

    RenderSwitchComponent& GetRenderSwitch() { return *renderSwitch; }

private:
    void timerCallback() override;

    Sv2AudioProcessor& owner;
    std::unique_ptr<RenderSwitchComponent> renderSwitch;
    juce::Time lastResize;
    bool layoutPending = true;
};
} // namespace strumvex
