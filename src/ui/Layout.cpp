/*
 * Works out where each cell of a layout lies, in fractions of the area, and hands it out as a
 * sprite or as a nested layout. The virtual CurrentBounds gives the cell and the virtual Advance
 * moves on, so the shared factories serve every layout kind; the bounds must be read before
 * advancing.
 */
#include "ui/Layout.h"

namespace strumvex::UI
{
SplitLayout Layout::Split (float ratio, bool sideBySide)
{
    const Sprite cell = Sprite::Sub (area, CurrentBounds());
    Advance();
    return SplitLayout (cell, ratio, sideBySide);
}

GridLayout Layout::Grid (int columns, int rows, float marginX, float marginY, bool rowMajor)
{
    const Bounds c = CurrentBounds();
    Advance();
    return GridLayout (area.At (c.x, c.y, c.w, c.h), columns, rows, marginX, marginY, rowMajor);
}

ColumnLayout Layout::Columns (int columns, float marginX, float marginY)
{
    const Bounds c = CurrentBounds();
    Advance();
    return ColumnLayout (area.At (c.x, c.y, c.w, c.h), columns, marginX, marginY);
}

RowLayout Layout::Rows (int rows, float marginX, float marginY)
{
    const Bounds c = CurrentBounds();
    Advance();
    return RowLayout (area.At (c.x, c.y, c.w, c.h), rows, marginX, marginY);
}

Layout Layout::Sub()
{
    const Sprite cell = Sprite::Sub (area, CurrentBounds());
    Advance();
    return Layout (cell);
}

Layout Layout::SubAspect (float aspect)
{
    const Sprite cell = Sprite::Sub (area, CurrentBounds()).FitAspect (aspect);
    Advance();
    return Layout (cell);
}

Sprite Layout::NextSprite()
{
    const Bounds c = CurrentBounds();
    Advance();
    return Sprite::TexturedAt (area, nullptr, c.x, c.y, c.w, c.h);
}

Sprite Layout::NextCell()
{
    const Bounds c = CurrentBounds();
    Advance();
    return area.At (c.x, c.y, c.w, c.h);
}

void SplitLayout::Advance()
{
    // Just one counter moves, so the offset along the other axis stays 0.
    if (sideBySide)
        ++first;
    else
        ++second;
}

Bounds SplitLayout::CurrentBounds() const
{
    // Side by side with ratio 0.3, the first cell has x 0 and width 0.3; the second and all later
    // ones have x 0.3 and width 0.7.
    Bounds b;
    b.x = first == 0 ? 0.0f : ratio;
    b.y = second == 0 ? 0.0f : ratio;
    if (sideBySide)
    {
        b.w = first == 0 ? ratio : 1.0f - ratio;
        b.h = 1.0f;
    }
    else
    {
        b.w = 1.0f;
        b.h = second == 0 ? ratio : 1.0f - ratio;
    }
    return b;
}

void SplitLayout::Reset()
{
    first = 0;
    second = 0;
}

void GridLayout::Advance()
{
    if (rowMajor)
    {
        if (++column >= columns)
        {
            column = 0;
            ++row;
        }
    }
    else if (++row >= rows)
    {
        row = 0;
        ++column;
    }
}

Bounds GridLayout::CurrentBounds() const
{
    // The margin is taken off both sides of a cell. With 4 columns and marginX 0.1, column 1
    // starts at 1.1 / 4 = 0.275 and is 0.8 / 4 = 0.2 wide. Both counts must be above zero.
    const auto c = (float) columns, r = (float) rows;
    return { ((float) column + marginX) / c, ((float) row + marginY) / r, (1.0f - 2.0f * marginX) / c, (1.0f - 2.0f * marginY) / r };
}

void GridLayout::Reset()
{
    column = 0;
    row = 0;
}
} // namespace strumvex::UI
