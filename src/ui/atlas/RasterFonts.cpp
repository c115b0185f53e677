/*
 * Supplies the fonts for drawing text into textures, from typefaces built into the program or from
 * the system. Named resolves a font name, trying FindEmbeddedTypeface first, and Get hands out the
 * result by index and height. The style's two fonts are resolved once in the constructor, so a
 * later change of style needs a new RasterFonts.
 */
#include "ui/atlas/RasterFonts.h"

#include "settings/TextConversion.h"

#include <cstddef>

namespace strumvex
{
namespace embedded
{
extern const unsigned char font_BebasNeue_Regular_otf[];
extern const std::size_t font_BebasNeue_Regular_otfSize;
extern const unsigned char font_LinBiolinum_RB_otf[];
extern const std::size_t font_LinBiolinum_RB_otfSize;
extern const unsigned char font_Comfortaa_Bold_ttf[];
extern const std::size_t font_Comfortaa_Bold_ttfSize;
} // namespace embedded

namespace
{
constexpr float baseHeight = 30.0f;

struct EmbeddedFaces
{
    juce::Typeface::Ptr module = juce::Typeface::createSystemTypefaceFor (embedded::font_BebasNeue_Regular_otf,
                                                                          embedded::font_BebasNeue_Regular_otfSize);
    juce::Typeface::Ptr standard = juce::Typeface::createSystemTypefaceFor (embedded::font_LinBiolinum_RB_otf,
                                                                            embedded::font_LinBiolinum_RB_otfSize);
    juce::Typeface::Ptr logo = juce::Typeface::createSystemTypefaceFor (embedded::font_Comfortaa_Bold_ttf,
                                                                        embedded::font_Comfortaa_Bold_ttfSize);
};

const EmbeddedFaces& faces()
{
    // The typefaces are created on the first request and then shared by all RasterFonts objects.
    static const EmbeddedFaces instance;
    return instance;
}
} // namespace

// The bracketed names must match exactly, including case. Any other name gives null, which sends
// Named to the system's fonts.
juce::Typeface::Ptr RasterFonts::FindEmbeddedTypeface (const juce::String& name)
{
    if (name == "[Module]")
        return faces().module;
    if (name == "[Default]")
        return faces().standard;
    if (name == "[Logo]")
        return faces().logo;
    return nullptr;
}

juce::Font RasterFonts::Named (const juce::String& name, float height)
{
    if (auto face = FindEmbeddedTypeface (name))
        return juce::Font (face).withHeight (height);
    return juce::Font (name, height, juce::Font::plain);
}

// baseHeight is only a starting size, since Get replaces it with the requested height.
RasterFonts::RasterFonts (const Canvas2::Style& style)
    : base { Named (ToJuceString (style.moduleFont), baseHeight), Named (ToJuceString (style.defaultFont), baseHeight) }
{
}

// Index 0 is the style's module font and 1 its default font, each cached per height, so a repeated
// size costs only a lookup. Index 2, the logo font, is built anew on each call.
juce::Font RasterFonts::Get (int index, int height)
{
    if (index == 0 || index == 1)
    {
        auto& fonts = cache[index];
        auto found = fonts.find (height);
        if (found == fonts.end())
            found = fonts.emplace (height, base[index].withHeight ((float) height)).first;
        return found->second;
    }
    return Named (index == 2 ? "[Logo]" : "<Sanf-Serif>", (float) height);
}
} // namespace strumvex
