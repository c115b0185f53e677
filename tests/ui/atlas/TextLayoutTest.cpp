#include "ui/atlas/TextLayout.h"

#include "ui/atlas/RasterFonts.h"
#include "ui/atlas/SpriteRasterizer.h"

#include <gtest/gtest.h>

#include <vector>

namespace strumvex
{
namespace
{
juce::Image textArgb (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

// The bounding box of the pixels with any alpha; empty when nothing was drawn.
juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    juce::Rectangle<int> ink;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                ink = any ? ink.getUnion (pixel) : pixel;
                any = true;
            }
    return ink;
}

juce::Image render (const DrawList& list, int w, int h, RasterFonts& fonts)
{
    juce::Image image = textArgb (w, h);
    SpriteRasterizer::RenderIntoImage (list, image, 1.0f, &fonts);
    return image;
}
} // namespace

TEST (TextLayout, ShortTextTakesOneLineAtFourFifthsOfTheBox)
{
    RasterFonts fonts;
    const juce::Rectangle<float> box (3, 4, 100, 20);
    const auto a = ArrangeText ("GAIN", box, 1, fonts, 0);
    EXPECT_FALSE (a.vertical);
    EXPECT_EQ (a.fontHeight, 16);
    EXPECT_FLOAT_EQ (a.font.getHeight(), 16.0f);
    ASSERT_EQ (a.lineCount, 1);
    EXPECT_EQ (a.lines[0], "GAIN");
    EXPECT_EQ (a.lineBoxes[0], box);
}

TEST (TextLayout, TrailingNumberGoesOnASecondLineAtHalfHeight)
{
    RasterFonts fonts;
    const juce::String text = "ATTACK AND RELEASE TIME 12.5";
    const auto font = fonts.Get (0, 16);
    // Too wide at 16, 14.4 and 12.8; fits at 8.
    ASSERT_GE (font.withHeight (12.8f).getStringWidthFloat (text), 100.0f);
    ASSERT_LT (font.withHeight (8.0f).getStringWidthFloat (text), 100.0f);

    const auto a = ArrangeText (text, { 0, 0, 100, 20 }, 1, fonts, 0);
    EXPECT_EQ (a.fontHeight, 16);
    EXPECT_FLOAT_EQ (a.font.getHeight(), 8.0f);
    ASSERT_EQ (a.lineCount, 2);
    EXPECT_EQ (a.lines[0], "ATTACK AND RELEASE TIME");
    EXPECT_EQ (a.lines[1], "12.5");
    EXPECT_FLOAT_EQ (a.lineBoxes[1].getY() - a.lineBoxes[0].getY(), 8.0f);
    EXPECT_FLOAT_EQ (a.lineBoxes[0].getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (a.lineBoxes[1].getHeight(), 12.0f);
    // The shrunk copy leaves the cached font at the height it was made for.
    EXPECT_FLOAT_EQ (fonts.Get (0, 16).getHeight(), 16.0f);
    EXPECT_EQ (fonts.CachedHeights (0), 1u);
}

TEST (TextLayout, TallBoxTurnsTheTextToReadUpward)
{
    RasterFonts fonts;
    const juce::Rectangle<float> box (20, 5, 10, 40);
    const auto a = ArrangeText ("AB", box, 1, fonts, 0);
    EXPECT_TRUE (a.vertical);
    EXPECT_EQ (a.fontHeight, 8);
    EXPECT_EQ (a.box, (juce::Rectangle<float> (0, 0, 40, 10)));
    // The start of a line (u = 0) sits at the bottom of the box, its end at the top.
    const auto start = juce::Point<float> (0, 0).transformedBy (a.transform);
    const auto end = juce::Point<float> (40, 10).transformedBy (a.transform);
    EXPECT_NEAR (start.x, 20.0f, 1e-4f);
    EXPECT_NEAR (start.y, 45.0f, 1e-4f);
    EXPECT_NEAR (end.x, 30.0f, 1e-4f);
    EXPECT_NEAR (end.y, 5.0f, 1e-4f);

    // Drawn, the ink stays inside the tall box.
    DrawList list;
    list.Region (0, 0, 50, 50);
    list.SetColor (CanvasColor::FromBytes (255, 255, 255));
    list.Text ("AB", 0.4f, 0.1f, 0.2f, 0.8f, 1, 0);
    const auto ink = inkBounds (render (list, 50, 50, fonts));
    ASSERT_FALSE (ink.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (20, 5, 10, 40).contains (ink)) << ink.toString();
    EXPECT_GT (ink.getHeight(), ink.getWidth()); // the letters follow the box's length
}

TEST (TextLayout, SplitTextAtMiddle)
{
    struct Case
    {
        const char* text;
        bool splits;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        { "ab cd\nef", true, "ab cd", "ef" }, // the line feed wins over the nearer space
        { "ab cd ef", true, "ab cd", "ef" },  // the space nearest the middle
        { "a b c", true, "a", "b c" },        // a tie: the earlier space
        { "abc", false, "", "" },
        { " abc", false, "", "" }, // the only candidate is the first character
        { "", false, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::String first, second;
        ASSERT_EQ (SplitTextAtMiddle (c.text, first, second), c.splits);
        if (c.splits)
        {
            EXPECT_EQ (first, c.first);
            EXPECT_EQ (second, c.second);
        }
    }
}

TEST (TextLayout, TextNoStepFitsIsLeftToTheFittedLayoutWithItsLineLimit)
{
    RasterFonts fonts;
    const auto a = ArrangeText ("UNBREAKABLEWORDTHATISFARTOOLONG", { 0, 0, 95, 20 }, 1, fonts, 0);
    EXPECT_EQ (a.lineCount, 0);
    EXPECT_EQ (a.lineLimit, 1);
    // Below the half height (8) until JUCE's layout shows every letter inside the box, where it would
    // cut the word short with an ellipsis.
    EXPECT_LT (a.font.getHeight(), 8.0f);
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (a.font, a.text, 0, 0, 95, 20, juce::Justification (36), 1, 1.0f);
    juce::String shown;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        shown << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    EXPECT_EQ (shown, a.text);
    EXPECT_TRUE (juce::Rectangle<float> (-0.5f, -0.5f, 96, 21).contains (glyphs.getBoundingBox (0, -1, true)));

    // A limit of 1 keeps the wrapped text on one row of letters; a limit of 3 lets it take more.
    const auto inkHeight = [&] (int limit) {
        DrawList list;
        list.Region (0, 0, 30, 40);
        list.SetColor (CanvasColor::FromBytes (255, 255, 255));
        list.Text ("TOO MANY WORDS HERE", 0, 0, 1, 0.5f, limit, 0);
        return inkBounds (render (list, 30, 40, fonts)).getHeight();
    };
    const int one = inkHeight (1), three = inkHeight (3);
    EXPECT_GT (one, 0);
    EXPECT_LE (one, 9);
    EXPECT_GT (three, one);
}

TEST (TextLayout, EmptyFontNameDrawsAsFontZero)
{
    RasterFonts fonts;
    const auto draw = [&] (bool named) {
        DrawList list;
        list.Region (0, 0, 100, 20);
        list.SetColor (CanvasColor::FromBytes (255, 255, 255));
        if (named)
            list.TextWithFont ("MIX 50", 0, 0, 1, 1, 1, "");
        else
            list.Text ("MIX 50", 0, 0, 1, 1, 1, 0);
        return render (list, 100, 20, fonts);
    };
    const juce::Image text = draw (false), named = draw (true);
    ASSERT_FALSE (inkBounds (text).isEmpty());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ (text.getPixelAt (x, y).getARGB(), named.getPixelAt (x, y).getARGB()) << x << ", " << y;
}

TEST (TextLayout, TextMissingItsEndStopsAtTheListEnd)
{
    DrawList header;
    header.Region (0, 0, 40, 20);
    header.SetColor (CanvasColor::FromBytes (255, 255, 255));
    header.TextWithFont ("AB", 0, 0, 1, 1, 1, "[Logo]");
    // Cut before the text's final NUL, then before the font name's NUL: the rest of the list is
    // text without an end. Each copy is exactly its length, so a read past it is caught.
    for (int32_t cut : { header.GetSize() - 1, header.GetSize() - 4 })
    {
        SCOPED_TRACE (cut);
        std::vector<uint8_t> bytes (header.GetData(), header.GetData() + cut);
        RasterFonts fonts;
        juce::Image image = textArgb (40, 20);
        SpriteRasterizer::RenderIntoImage (bytes.data(), (int32_t) bytes.size(), image, 1.0f, &fonts);
        EXPECT_TRUE (inkBounds (image).isEmpty());
    }
}
} // namespace strumvex
