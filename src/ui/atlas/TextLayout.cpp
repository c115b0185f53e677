/*
 * Fits a text into a box and draws it there. DrawTextCommand turns a command's fractions into a
 * pixel box, ArrangeText tries one layout after another and records the first that fits in a
 * TextArrangement, and DrawArrangedText draws from that record without measuring again. The layout
 * works in an upright frame even for turned text, so only the transform knows about the rotation.
 */
#include "ui/atlas/TextLayout.h"

#include "settings/TextConversion.h"
#include "ui/atlas/RasterFonts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace strumvex
{
namespace
{
constexpr int centred = 36;

float widthIn (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

juce::Font withHeight (juce::Font font, float height)
{
    font.setHeight (height);
    return font;
}

// The last word is a number ("Gain 12.5"): it goes on the second line.
bool splitTrailingNumber (const juce::String& text, juce::String& first, juce::String& second)
{
    const int space = text.lastIndexOfChar (' ');
    if (space < 0)
        return false;
    const juce::String tail = text.substring (space + 1);
    // Only digits and points count, so "Gain -3" and "Gain 3dB" stay on one line.
    if (! tail.containsOnly ("0123456789."))
        return false;
    first = text.substring (0, space);
    second = tail;
    return true;
}

void setLines (TextArrangement& a, const juce::String& first, const juce::String& second)
{
    const auto& b = a.box;
    // Each line box is 0.6 of the height and the second starts at 0.4, so the boxes overlap but
    // the text does not. In a 20 pixel box with an 8 pixel font the lines are centred at 6 and 14
    // and cover 2 to 10 and 10 to 18.
    const float h = std::max (0.0f, b.getHeight() - 0.4f * b.getHeight());
    a.lineCount = 2;
    a.lines[0] = first;
    a.lines[1] = second;
    a.lineBoxes[0] = { b.getX(), b.getY(), b.getWidth(), h };
    a.lineBoxes[1] = { b.getX(), b.getY() + 0.4f * b.getHeight(), b.getWidth(), h };
}

juce::GlyphArrangement fittedGlyphs (const TextArrangement& a)
{
    juce::GlyphArrangement glyphs;
    // Serves both the test in fitsWhole and the drawing, so what was measured is what appears. The
    // final 1.0 forbids JUCE to squeeze the letters.
    glyphs.addFittedText (a.font, a.text, a.box.getX(), a.box.getY(), a.box.getWidth(), a.box.getHeight(),
                          juce::Justification (centred), a.lineLimit, 1.0f);
    return glyphs;
}

// Every character of the text is drawn, and inside the box.
bool fitsWhole (const TextArrangement& a)
{
    juce::GlyphArrangement glyphs = fittedGlyphs (a);
    juce::String shown, letters;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (! glyphs.getGlyph (i).isWhitespace())
            shown << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    for (auto c : a.text)
        if (! juce::CharacterFunctions::isWhitespace (c))
            letters << juce::String::charToString (c);
    // Whitespace is left out of the comparison because line breaks may drop it; a shortened text
    // still shows up as a difference.
    return shown == letters && a.box.expanded (0.5f).contains (glyphs.getBoundingBox (0, -1, true));
}

void setLine (TextArrangement& a, const juce::String& text)
{
    a.lineCount = 1;
    a.lines[0] = text;
    a.lineBoxes[0] = a.box;
}
} // namespace

bool SplitTextAtMiddle (const juce::String& text, juce::String& first, juce::String& second)
{
    const int n = text.length();
    // For "AB CD EF", n / 2 is 4 and the spaces at 2 and 5 are 2 and 1 away, so the split is at 5:
    // "AB CD" and "EF".
    int best = n, split = 0;
    for (int i = 0; i < n; ++i)
    {
        const auto c = text[i];
        if (c == '\n')
        {
            split = i;
            break;
        }
        if (c == ' ' && std::abs (i - n / 2) < best)
        {
            best = std::abs (i - n / 2);
            split = i;
        }
    }
    if (split <= 0)
        return false;
    first = text.substring (0, split);
    second = text.substring (split + 1);
    return true;
}

TextArrangement ArrangeText (const juce::String& text, juce::Rectangle<float> box, int lineLimit, RasterFonts& fonts,
                             int fontIndex, const juce::String& fontName)
{
    TextArrangement a;
    a.text = text;
    a.lineLimit = lineLimit;
    const float bw = box.getWidth(), bh = box.getHeight();
    a.vertical = bh > 3.0f * bw;
    // A 20 x 100 box becomes a 100 x 20 frame, so the font height comes from the narrow side: 0.8
    // * 20 = 16.
    if (a.vertical)
    {
        // (u, v) of the text frame lands on (X + v, Y + BH - u): the text reads upward.
        a.transform = juce::AffineTransform::translation (-bh / 2.0f, -bw / 2.0f)
                          .followedBy (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi))
                          .followedBy (juce::AffineTransform::translation (box.getX(), box.getY()))
                          .followedBy (juce::AffineTransform::translation (bw / 2.0f, bh / 2.0f));
        a.box = { 0.0f, 0.0f, bh, bw };
    }
    else
    {
        a.box = box;
    }

    const float frameWidth = a.box.getWidth();
    a.fontHeight = (int) std::floor (0.8f * a.box.getHeight() + 0.5f);
    a.font = fontName.isNotEmpty() ? RasterFonts::Named (fontName, (float) a.fontHeight) : fonts.Get (fontIndex, a.fontHeight);
    const float height = a.font.getHeight();

    if (widthIn (a.font, text) < frameWidth)
    {
        setLine (a, text);
        return a;
    }
    // Both factors apply to the original height, not to each other: 16 gives 14.4, then 12.8, and
    // the step below starts from 8.
    for (float scale : { 0.9f, 0.8f })
    {
        const juce::Font smaller = withHeight (a.font, height * scale);
        if (widthIn (smaller, text) < frameWidth)
        {
            a.font = smaller;
            setLine (a, text);
            return a;
        }
    }
    a.font.setHeight (height * 0.5f);
    juce::String first, second;
    if (! a.vertical && widthIn (a.font, text) < frameWidth)
    {
        if (splitTrailingNumber (text, first, second))
            setLines (a, first, second);
        else
            setLine (a, text);
        return a;
    }
    if (SplitTextAtMiddle (text, first, second) && widthIn (a.font, first) < frameWidth && widthIn (a.font, second) < frameWidth)
    {
        setLines (a, first, second);
        return a;
    }
    // Wide letters at the start can make the first of two middle halves too wide where the first
    // word alone still fits.
    const int space = text.indexOfChar (' ');
    if (space >= 0)
    {
        first = text.substring (0, space);
        second = text.substring (space + 1);
        if (widthIn (a.font, first) < frameWidth && widthIn (a.font, second) < frameWidth)
        {
            setLines (a, first, second);
            return a;
        }
    }
    a.lineCount = 0;
    // JUCE's fitted layout keeps to the line limit by cutting the text short, and lets lines run out of
    // the box rather than go below its smallest wrapped height: a smaller font shows the text whole.
    const float smallest = 4.0f;
    // Stops before the height would fall below 4. From 8 it can shrink six times, to about 4.25,
    // since the next step would give 3.83; a text that still does not fit is drawn at that size.
    while (a.font.getHeight() * 0.9f >= smallest && ! fitsWhole (a))
        a.font.setHeight (a.font.getHeight() * 0.9f);
    return a;
}

void DrawArrangedText (juce::Graphics& g, const TextArrangement& a)
{
    if (a.vertical)
    {
        g.saveState();
        g.addTransform (a.transform);
    }
    g.setFont (a.font);
    if (a.lineCount == 0)
    {
        fittedGlyphs (a).draw (g);
    }
    for (int i = 0; i < a.lineCount; ++i)
        g.drawText (a.lines[i], a.lineBoxes[i], juce::Justification (centred), true);
    if (a.vertical)
        g.restoreState();
}

void DrawTextCommand (const DrawCommand& c, juce::Graphics& g, int x0, int y0, int w, int h, RasterFonts& fonts)
{
    const juce::Rectangle<float> box ((float) x0 + c.Float (0) * (float) w, (float) y0 + c.Float (1) * (float) h,
                                      c.Float (2) * (float) w, c.Float (3) * (float) h);
    constexpr float largest = 1.0e6f; // far beyond any atlas; larger would overflow the integer font height
    // Written as a negated range because comparisons with NaN are false: testing for "too small or
    // too large" would let NaN through.
    if (! (box.getWidth() > 0.0f && box.getWidth() < largest && box.getHeight() > 0.0f && box.getHeight() < largest))
        return; // no room (or not a number), or a height that cannot be a font size
    const bool named = c.Op() == DrawOp::TextWithFont;
    const juce::String fontName = named ? ToJuceString (c.FontName()) : juce::String();
    // The command's Alignment value is used as the line limit, not as a justification. A named
    // font passes index 0, which takes effect only if the name is empty.
    const TextArrangement a = ArrangeText (ToJuceString (c.Text()), box, c.Alignment(), fonts, named ? 0 : c.Font(), fontName);
    DrawArrangedText (g, a);
}
} // namespace strumvex
