// The standalone program's main window: JUCE's standalone window (juce::StandaloneFilterWindow) with
// the native title bar and its minimise, maximise and close buttons, over a holder changed as
// StandaloneHolder.h says; its Options menu opens the program's audio settings dialog.
#pragma once

#include "app/entry/StandaloneHolder.h"

namespace strumvex::standalone
{
class StandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    // The holder is made over the settings, which the window does not own.
    StandaloneWindow (const juce::String& title, juce::Colour background, juce::PropertySet& settings);

private:
    // The program's own interface asks whether to save the patch first, and quits afterwards.
    void closeButtonPressed() override;
    // The Options button (zero high under the native title bar, so never shown).
    void buttonClicked (juce::Button*) override;
    void MenuItemChosen (int item);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};
} // namespace strumvex::standalone
