#pragma once
// How the rasteriser fits one text into its box: the font height from the box, upright or turned to
// read upward when the box is tall and narrow, then the first of these that fits: one line at the
// full, 0.9 or 0.8 height; at half height one line, or a trailing number on a line of its own, or
// two halves split near the middle or at the first space; else JUCE's fitted text with the line
// limit. Every line is centred. Render thread only.
#include "modules/framework/drawing/drawlist/DrawListReader.h"

#include <juce_graphics/juce_graphics.h>

namespace strumvex
{
class RasterFonts;

struct TextArrangement
{
    juce::String text;
    bool vertical = false;
    // From the text frame to the image: identity for upright text.
    juce::AffineTransform transform;
    // The box in the text frame.
    juce::Rectangle<float> box;
    int fontHeight = 0; // the height the font was chosen at
    juce::Font font;    // the font lines are drawn with (its height may be shrunk)
    // 1 or 2 lines in their boxes, or 0 when the text is left to JUCE's fitted layout.
    int lineCount = 0;
    juce::String lines[2];
    juce::Rectangle<float> lineBoxes[2];
    int lineLimit = 1;
};

// Splits at a line feed if there is one, else at the space nearest the middle (the earlier on a
// tie); false when there is neither, or the only candidate is the first character.
bool SplitTextAtMiddle (const juce::String& text, juce::String& first, juce::String& second);

// Lays a text out in a box given in image pixels. fontIndex chooses from fonts unless fontName is
// not empty.
TextArrangement ArrangeText (const juce::String& text, juce::Rectangle<float> box, int lineLimit, RasterFonts& fonts,
                             int fontIndex, const juce::String& fontName = {});

void DrawArrangedText (juce::Graphics& g, const TextArrangement& arrangement);

// A Text or TextWithFont command in the region at (x0, y0) of size w x h.
void DrawTextCommand (const DrawCommand& command, juce::Graphics& g, int x0, int y0, int w, int h, RasterFonts& fonts);
} // namespace strumvex
