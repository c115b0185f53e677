#include "app/SVLookAndFeel.h"

#include <gtest/gtest.h>

namespace strumvex
{
TEST (SVLookAndFeel, LogicalNamesGiveTheEmbeddedFacesAndOthersFallThrough)
{
    juce::ScopedJuceInitialiser_GUI gui;
    SVLookAndFeel lookAndFeel;
    juce::LookAndFeel_V4 base;
    struct Case
    {
        const char* name;
        const char* face; // nullptr: the base look and feel answers
    };
    const Case cases[] = {
        { "[Module]", "Bebas Neue" },
        { "[Default]", "Linux Biolinum O" },
        { "[Logo]", "Comfortaa" },
        { "[module]", nullptr },
        { "DEVU", nullptr },
        { "Xolonium", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::Font font (c.name, 20.0f, juce::Font::plain);
        const auto face = lookAndFeel.getTypefaceForFont (font);
        ASSERT_NE (face, nullptr); // a name without a face of ours still gets one to draw with
        if (c.face != nullptr)
            EXPECT_EQ (face->getName(), c.face);
        else
            EXPECT_EQ (face->getName(), base.getTypefaceForFont (font)->getName());
    }
    EXPECT_EQ (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId).getARGB(), 0xff202020u);
}
} // namespace strumvex
