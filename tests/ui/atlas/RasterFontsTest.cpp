/*
 * Checks which typeface a logical name or a font index leads to, and that fonts are kept per
 * height. Names go through the static lookup, while indices go through a RasterFonts object whose
 * fonts 0 and 1 depend on the style.
 */
#include "ui/atlas/RasterFonts.h"

#include <gtest/gtest.h>

namespace strumvex
{
TEST (RasterFonts, LogicalNamesGiveTheEmbeddedFaces)
{
    struct Case
    {
        const char* name;
        const char* face; // nullptr: not one of ours
    };
    const Case cases[] = {
        { "[Module]", "Bebas Neue" },
        { "[Default]", "Linux Biolinum O" },
        { "[Logo]", "Comfortaa" },
        { "[module]", nullptr }, // names are exact
        { "Module", nullptr },
        { "", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto face = RasterFonts::FindEmbeddedTypeface (c.name);
        if (c.face == nullptr)
        {
            // The checks below dereference the face, so a name without one has to leave the loop
            // here.
            EXPECT_EQ (face, nullptr);
            continue;
        }
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), c.face);
        EXPECT_GT (RasterFonts::Named (c.name, 20.0f).getStringWidthFloat ("W"), 0.0f);
    }
}

TEST (RasterFonts, FontIndexChoosesTheFace)
{
    Canvas2::Style style;
    RasterFonts fonts (style);
    struct Case
    {
        int index;
        const char* face;
    };
    // Indices 7 and 255 have no face of their own and share the fallback name.
    const Case cases[] = { { 0, "Bebas Neue" }, { 1, "Linux Biolinum O" }, { 2, "Comfortaa" }, { 7, "<Sanf-Serif>" }, { 255, "<Sanf-Serif>" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        const auto font = fonts.Get (c.index, 12);
        EXPECT_EQ (font.getTypefaceName(), c.face);
        EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
    }

    // The style's names choose fonts 0 and 1.
    style.moduleFont = "[Logo]";
    style.defaultFont = "[Module]";
    // Built after the names were changed, so the test does not depend on whether an existing
    // object notices a later change.
    RasterFonts swapped (style);
    EXPECT_EQ (swapped.Get (0, 12).getTypefaceName(), "Comfortaa");
    EXPECT_EQ (swapped.Get (1, 12).getTypefaceName(), "Bebas Neue");
}

TEST (RasterFonts, StyleFontsAreMadeOncePerHeight)
{
    RasterFonts fonts;
    // Four requests but two distinct heights, hence two cached entries.
    for (int height : { 16, 8, 16, 16 })
        fonts.Get (0, height);
    fonts.Get (2, 16);
    EXPECT_EQ (fonts.CachedHeights (0), 2u);
    EXPECT_EQ (fonts.CachedHeights (1), 0u);
}
} // namespace strumvex
