#pragma once
// The fonts the sprite rasteriser draws texts with: the interface style's two fonts, kept per integer
// height once asked for, and the program's own typefaces behind the logical names "[Module]",
// "[Default]" and "[Logo]", which are compiled into the program so every machine draws the same
// letters. Created and used by the render thread only.
#include "modules/framework/drawing/Canvas2Style.h"

#include <juce_graphics/juce_graphics.h>

#include <map>

namespace strumvex
{
class RasterFonts
{
public:
    // The style's module font is font 0, its default font font 1.
    explicit RasterFonts (const Canvas2::Style& style = {});

    // The font of a text operation's font index at an integer height: 0 and 1 the style's fonts
    // (made once per height, then copied), 2 the "[Logo]" face, any other index the generic
    // sans-serif name the draw lists have always asked for.
    juce::Font Get (int index, int height);

    // A plain font of the given name and height; the logical names give the embedded faces, any other
    // name whatever JUCE finds for it.
    static juce::Font Named (const juce::String& name, float height);

    // The embedded typeface behind a logical name (exact spelling, brackets included), or null.
    static juce::Typeface::Ptr FindEmbeddedTypeface (const juce::String& name);

    // How many heights of font 0 or 1 have been made.
    size_t CachedHeights (int index) const { return cache[index == 0 ? 0 : 1].size(); }

private:
    std::map<int, juce::Font> cache[2];
    juce::Font base[2];
};
} // namespace strumvex
