/*
 * Checks the size at which the plug-in's editor opens and what it shows before its content is laid
 * out. The first test feeds stored sizes and display areas straight to the static size rule. The
 * second builds a real editor from a processor holding a stored size, then runs the message loop
 * by hand, since the delayed layout happens only while messages are dispatched.
 */
#include "AppTestSupport.h"
#include "app/Sv2AudioProcessor.h"
#include "app/Sv2AudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace strumvex
{
TEST (Sv2AudioProcessorEditor, OpeningSize)
{
    // An empty area stands for no known display, so the fallback sizes come back unscaled.
    const juce::Rectangle<int> noDisplay;
    const juce::Rectangle<int> small (0, 0, 700, 400);
    struct Case
    {
        int w, h;
        bool standalone;
        juce::Rectangle<int> area;
        juce::Point<int> expected;
    };
    // A rejected size is replaced as a pair: 3000 x 700 opens standalone at 1320 x 900, keeping
    // neither number.
    const Case cases[] = {
        { 150, 900, false, noDisplay, { 800, 500 } },
        { 1000, 700, false, noDisplay, { 1000, 700 } },
        { 200, 1999, true, noDisplay, { 200, 1999 } },
        { 3000, 700, true, noDisplay, { 1320, 900 } },
        { 0, 0, false, small, { 630, 360 } }, // 90 % of a small display
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        EXPECT_EQ (Sv2AudioProcessorEditor::OpeningSize (c.w, c.h, c.standalone, c.area), c.expected);
    }
}

TEST (Sv2AudioProcessorEditor, OpensAtAPlausibleSizeAndPaintsTheWindowBackground)
{
    // Declared first so that it is destroyed last, after the editor and processor that need JUCE
    // running.
    juce::ScopedJuceInitialiser_GUI gui;
    Sv2AudioProcessor processor (1);
    processor.GetInterface().windowWidth = 150;
    processor.GetInterface().windowHeight = 900;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // A machine without a display yields the empty area, so the expectation follows whatever
    // screen the test runs on.
    const auto expected = Sv2AudioProcessorEditor::OpeningSize (150, 900, false, display != nullptr ? display->userArea : juce::Rectangle<int>());
    EXPECT_EQ (editor->getWidth(), expected.x);
    EXPECT_EQ (editor->getHeight(), expected.y);
    // The size is remembered for the next editor.
    EXPECT_EQ (processor.GetInterface().windowWidth, expected.x);

    // Until resizing has paused, the render switch keeps no size and the background shows.
    const juce::Image picture = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_EQ (picture.getPixelAt (5, 5).getARGB(), 0xff202020u);
    auto& root = static_cast<Sv2AudioProcessorEditor&> (*editor).GetRenderSwitch();
    EXPECT_TRUE (root.getBounds().isEmpty());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    // 100 ms of dispatching must not be enough to end the pause.
    EXPECT_TRUE (root.getBounds().isEmpty());
    // A loaded machine may run the pause's timer late: wait for it up to five seconds.
    for (int i = 0; i < 50 && root.getBounds().isEmpty(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (root.getBounds(), editor->getLocalBounds());
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &editor->getLookAndFeel());
    editor.reset();
}
} // namespace strumvex
