// The built VST3 bundle's editor in a host under an X server: its size, and whether the OpenGL
// context draws. The OpenGL server reports its context only into the module API's log ring, which a
// host cannot read; what a host can see is the editor's picture. The render switch paints black and
// the editor 0x202020 without OpenGL, while every OpenGL frame clears to (26, 26, 26); pixels of that
// grey show that the context was created and draws.
#include "common/TestSupport.h"
#include "common/XDisplay.h"
#include "app/Vst3HostState.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#if defined(STRUMVEX_VST3_BUNDLE)
namespace strumvex
{
namespace
{
// The pixels of an X window as the server shows them (children included), through xwd.
juce::Image capture (juce::ComponentPeer& peer, const juce::File& scratch)
{
    const auto window = juce::String::toHexString ((juce::pointer_sized_int) peer.getNativeHandle());
    const auto png = scratch.getChildFile ("editor.png");
    png.deleteFile();
    juce::ChildProcess shot;
    if (! shot.start (juce::StringArray { "sh", "-c", "xwd -silent -id 0x" + window + " | convert xwd:- \"png:" + png.getFullPathName() + "\"" }))
        return {};
    shot.waitForProcessToFinish (10000);
    return juce::ImageFileFormat::loadFrom (png);
}

int countClearGrey (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getRed() >= 24 && c.getRed() <= 28 && c.getGreen() == c.getRed() && c.getBlue() == c.getRed())
                ++count;
        }
    return count;
}
} // namespace

TEST (Vst3Editor, OpensAt800x500AndDrawsWithOpenGL)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    juce::ScopedJuceInitialiser_GUI gui;
    test::ignoreXErrors();
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = test::CreateBuiltVst3 (format, 48000.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 500);

        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_NE (editor->getPeer(), nullptr);
        test::TempFolder scratch;
        juce::Image picture;
        int grey = 0;
        // The plug-in waits a second before its first tick, then makes its OpenGL server.
        for (int i = 0; i < 120 && grey == 0; ++i)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
            picture = capture (*editor->getPeer(), scratch.file());
            grey = countClearGrey (picture);
        }
        ASSERT_TRUE (picture.isValid()) << "xwd and convert (scripts/deps) read no picture";
        EXPECT_EQ (picture.getWidth(), 800);
        EXPECT_EQ (picture.getHeight(), 500);
        EXPECT_GT (grey, 0) << "no pixel of the OpenGL clear colour: no context draws";
        editor->removeFromDesktop();
    }
    instance = nullptr;
}
} // namespace strumvex
#endif
