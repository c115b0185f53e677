#include "app/SVLookAndFeel.h"

#include "ui/atlas/RasterFonts.h"

namespace strumvex
{
SVLookAndFeel::SVLookAndFeel()
    : module (RasterFonts::FindEmbeddedTypeface ("[Module]")), logo (RasterFonts::FindEmbeddedTypeface ("[Logo]")),
      standard (RasterFonts::FindEmbeddedTypeface ("[Default]"))
{
    setUsingNativeAlertWindows (true);
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (windowBackground));
}

juce::Typeface::Ptr SVLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const juce::String& name = font.getTypefaceName();
    if (name == "[Module]")
        return module;
    if (name == "[Default]")
        return standard;
    if (name == "[Logo]")
        return logo;
    // Any other name ("DEVU" and "Xolonium" too: no face of theirs ships) is the base's.
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}
} // namespace strumvex
