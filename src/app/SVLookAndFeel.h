#pragma once
// The program's look and feel: JUCE's fourth-generation one with native alert windows, a dark window
// background and the interface's own typefaces behind the font names "[Module]", "[Default]" and
// "[Logo]". The processor makes one with its first editor and sets it as the default. Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

namespace strumvex
{
class SVLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr juce::uint32 windowBackground = 0xff202020;

    SVLookAndFeel();
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

private:
    juce::Typeface::Ptr module, logo, standard;
};
} // namespace strumvex
