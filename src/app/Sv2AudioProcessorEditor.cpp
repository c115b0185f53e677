/*
 * Opens the plug-in window at a size taken from the interface object and writes each new size back
 * there, so the next editor can start from it. Resizing is split in two: resized() only records
 * the size and the time and starts a timer, and timerCallback() later gives the render switch its
 * bounds. The constructor's own setSize() takes the same path, so the first layout is delayed too.
 */
#include "app/Sv2AudioProcessorEditor.h"

#include "app/Sv2AudioProcessor.h"

#include <cmath>

namespace strumvex
{
juce::Point<int> Sv2AudioProcessorEditor::OpeningSize (int rememberedWidth, int rememberedHeight, bool standalone,
                                                       juce::Rectangle<int> userArea)
{
    // A remembered size returns here, before the display limit below is applied.
    if (rememberedWidth >= 200 && rememberedWidth <= 2999 && rememberedHeight >= 200 && rememberedHeight <= 1999)
        return { rememberedWidth, rememberedHeight };
    int w = standalone ? 1320 : 800, h = standalone ? 900 : 500;
    if (! userArea.isEmpty())
    {
        // Rounds 90 % to the nearest pixel: a user area 1366 wide gives floor(1229.9) = 1229,
        // which replaces 1320 but leaves 800 alone.
        w = std::min (w, (int) std::floor (0.9 * userArea.getWidth() + 0.5));
        h = std::min (h, (int) std::floor (0.9 * userArea.getHeight() + 0.5));
    }
    return { w, h };
}

Sv2AudioProcessorEditor::Sv2AudioProcessorEditor (Sv2AudioProcessor& processor)
    : juce::AudioProcessorEditor (processor), owner (processor),
      renderSwitch (std::make_unique<RenderSwitchComponent> (processor.GetInterface()))
{
    setOpaque (true);
    addAndMakeVisible (*renderSwitch);
    auto& ui = processor.GetInterface();
    juce::Rectangle<int> userArea;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;
    const bool standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    const auto size = OpeningSize (ui.windowWidth, ui.windowHeight, standalone, userArea);
    ui.windowWidth = size.x;
    ui.windowHeight = size.y;
    setSize (size.x, size.y);
    setResizable (true, true);
}

Sv2AudioProcessorEditor::~Sv2AudioProcessorEditor()
{
    stopTimer();
    renderSwitch.reset();
}

void Sv2AudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void Sv2AudioProcessorEditor::resized()
{
    auto& ui = owner.GetInterface();
    ui.windowWidth = getWidth();
    ui.windowHeight = getHeight();
    lastResize = juce::Time::getCurrentTime();
    layoutPending = true;
    // Restarts the countdown on every resize, so a drag causes no layout until it pauses.
    startTimer (30);
}

void Sv2AudioProcessorEditor::visibilityChanged()
{
    if (renderSwitch != nullptr)
        renderSwitch->DropServer();
}

void Sv2AudioProcessorEditor::timerCallback()
{
    // With 30 ms ticks, the first one past 0.2 s comes about 210 ms after the last resize.
    if (! layoutPending || juce::Time::getCurrentTime() - lastResize <= juce::RelativeTime::seconds (0.2))
        return;
    layoutPending = false;
    if (renderSwitch != nullptr)
        renderSwitch->setBounds (getLocalBounds());
    stopTimer();
}
} // namespace strumvex
