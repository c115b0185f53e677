#include "AppTestSupport.h"
#include "app/RenderSwitchComponent.h"
#include "app/StrumvexInterface.h"
#include "common/XDisplay.h"
#include "modules/common/ModuleHostFakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace strumvex
{
namespace
{
std::unique_ptr<StrumvexInterface> makeInterface()
{
    return std::make_unique<StrumvexInterface> ("Strumvex", "3.0.68", juce::AudioProcessor::wrapperType_Standalone, "", 0, "");
}

std::vector<juce::String> readAll (RenderSwitchComponent& root)
{
    std::vector<juce::String> texts;
    juce::String text;
    while (root.ReadTypedText (text))
        texts.push_back (text);
    return texts;
}

void dispatchMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}
} // namespace

TEST (RenderSwitchComponent, CommandKeyShortcutsQueueOneCommandEach)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto ui = makeInterface();
    RenderSwitchComponent root (*ui);
    const auto ctrl = juce::ModifierKeys::commandModifier;
    struct Case
    {
        juce::KeyPress key;
        bool handled;
        int queued;
    };
    const Case cases[] = {
        { juce::KeyPress ('L', ctrl, 0), true, 1 },
        { juce::KeyPress ('N', ctrl, 0), true, 1 },
        { juce::KeyPress ('S', ctrl, 0), true, 1 },
        { juce::KeyPress ('s', ctrl, 0), true, 1 },
        { juce::KeyPress ('L', ctrl | juce::ModifierKeys::shiftModifier, 0), false, 0 },
        { juce::KeyPress ('L', 0, 'l'), false, 0 },
        { juce::KeyPress ('X', ctrl, 0), false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        const int before = ui->GetWaitingCommandCount();
        EXPECT_EQ (root.HandleShortcutKey (c.key), c.handled);
        EXPECT_EQ (ui->GetWaitingCommandCount() - before, c.queued);
    }
}

TEST (RenderSwitchComponent, TypedTextReachesTheScreensInOrder)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto ui = makeInterface();
    RenderSwitchComponent root (*ui);
    auto& editor = root.GetTextEditor();
    editor.keyPressed (juce::KeyPress ('a', 0, 'a'));
    dispatchMessages();
    editor.keyPressed (juce::KeyPress ('b', 0, 'b'));
    dispatchMessages();
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    dispatchMessages();
    EXPECT_EQ (readAll (root), (std::vector<juce::String> { "a", "ab", "ab\n" }));
    EXPECT_TRUE (editor.getText().isEmpty());

    // Showing the keyboard drops what was typed before and starts from its text.
    editor.keyPressed (juce::KeyPress ('c', 0, 'c'));
    dispatchMessages();
    root.ShowKeyboard ("name");
    EXPECT_EQ (readAll (root), (std::vector<juce::String> { "name" }));
    EXPECT_EQ (editor.getText(), "name");

    // Nine texts fit; a tenth pushes out the oldest.
    for (int i = 0; i < 10; ++i)
    {
        editor.setText (juce::String (i), false);
        editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        dispatchMessages();
    }
    const auto texts = readAll (root);
    ASSERT_EQ (texts.size(), 9u);
    EXPECT_EQ (texts.front(), "1\n");
    EXPECT_EQ (texts.back(), "9\n");
}
} // namespace strumvex

namespace strumvex
{
TEST (RenderSwitchComponent, RendersWhileShowingAndSavesPowerWhenIdle)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    juce::ScopedJuceInitialiser_GUI gui;
    test::ignoreXErrors();
    auto ui = makeInterface();
    {
        RenderSwitchComponent root (*ui);
        root.setSize (320, 200);
        EXPECT_FALSE (root.IsRendering());
        root.addToDesktop (0);
        root.setVisible (true);
        const auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
        for (int i = 0; i < 50 && ! root.IsRendering(); ++i)
            pump (20);
        ASSERT_TRUE (root.IsRendering());
        bool created = false;
        for (int i = 0; i < 200 && ! created; ++i)
        {
            pump (20);
            for (const auto& line : test::readLogLines (ui->GetModuleAPI()))
                created = created || line == "Created OPENGL context";
        }
        EXPECT_TRUE (created);

        // With the power-saving flag set the countdown runs out and the server goes; the next mouse
        // move brings it back.
        auto& main = root.GetMainComponent();
        main.idle = 1;
        main.ExchangeActivity (2);
        for (int i = 0; i < 50 && root.IsRendering(); ++i)
            pump (20);
        EXPECT_FALSE (root.IsRendering());
        root.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {}, 0.0f, 0.0f,
                                          0.0f, 0.0f, 0.0f, &root, &root, juce::Time::getCurrentTime(), { 5.0f, 5.0f },
                                          juce::Time::getCurrentTime(), 0, false));
        EXPECT_EQ (main.GetActivity(), 600);
        for (int i = 0; i < 50 && ! root.IsRendering(); ++i)
            pump (20);
        EXPECT_TRUE (root.IsRendering());
        root.removeFromDesktop();
    }
}
} // namespace strumvex
