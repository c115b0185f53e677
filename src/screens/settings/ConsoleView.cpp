/*
 * Log characters are pulled into a fixed buffer on each draw, the lines are painted upwards from
 * the bottom row, and the text before the topmost painted line is then cut away. DrawLines reports
 * where that line starts, which is what the trimming in _Draw depends on. Verbose logging lasts
 * exactly as long as the object, from constructor to destructor.
 */
#include "screens/settings/ConsoleView.h"

#include <algorithm>
#include <cstring>

namespace strumvex
{
ConsoleView::ConsoleView (ModuleAPI* api, int lineCount)
    : View (api, 1), lines (std::max (1, lineCount))
{
    ModuleAPI& own = *GetAPI();
    panel = own.CreateTexture (1);
    panel->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.0f);
    EULAView::CreateGlyphs (own, glyphs);
    own.SetVerbose (true);
}

ConsoleView::~ConsoleView()
{
    // Nothing else turns verbose logging on: closing the console leaves it off.
    GetAPI()->SetVerbose (false);
}

int ConsoleView::DrawLines (const Sprite& area)
{
    SetColor (ColorGrey (0.5f));
    const float aspect = area.hh > 0.0f ? area.ww / area.hh : 1.0f;
    const float rowHeight = 1.0f / (float) lines;
    // Sizes are fractions of the area, so the width is divided by the aspect: 20 lines on a 2:1
    // area give rows of 0.05 and cells of 0.01.
    const float cellWidth = 0.4f * rowHeight / aspect;
    int top = -1;
    // The last character ends the newest line.
    int end = length - 1;
    for (int row = lines - 1; row >= 0 && end >= 0; --row)
    {
        // With "ab\ncd\n", end is first 5 and start 3, which draws "cd"; then end 2 and start 0
        // draw "ab", and 0 is returned.
        int start = end;
        while (start > 0 && buffer[(size_t) start - 1] != '\n')
            --start;
        for (int k = 0; k < end - start; ++k)
        {
            // Unsigned, so bytes above 127 fail the range test instead of giving a negative index;
            // skipped characters still use up a cell.
            const unsigned char c = (unsigned char) buffer[(size_t) (start + k)];
            if (c < ' ' || c > 'z')
                continue;
            GetAPI()->AddTintedRecord (Sprite::TexturedAt (area, glyphs[(size_t) (c - EULAView::firstGlyph)], (float) k * cellWidth,
                                                           (float) row * rowHeight, cellWidth, rowHeight));
        }
        top = start;
        end = start - 1;
    }
    return top;
}

bool ConsoleView::_Draw (const Sprite& area, const MouseState& mouse, const KeyState&)
{
    char c = 0;
    // The length test comes first, so no character is read that the buffer could not hold.
    while (length < maxCharacters && GetAPI()->ReadLog (&c))
        buffer[(size_t) length++] = c;

    DrawTexture (area, panel);
    const int top = DrawLines (area);
    if (top > 0)
    {
        std::memmove (buffer.data(), buffer.data() + top, (size_t) (length - top));
        length -= top;
    }
    else if (length >= maxCharacters)
    {
        // One line fills the buffer: nothing would ever be trimmed and the log would stop here, so
        // the older half goes.
        const int drop = length / 2;
        std::memmove (buffer.data(), buffer.data() + drop, (size_t) (length - drop));
        length -= drop;
    }
    return ! mouse.Click();
}
} // namespace strumvex
