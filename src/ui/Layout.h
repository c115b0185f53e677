#pragma once
// Cuts a view's area into cells one after the other for immediate-mode drawing code: ask for the next
// cell, draw into it, ask again. Layouts are plain values that live on the caller's stack for one
// frame; they never draw and never allocate. Every factory builds its result from the current cell
// and then advances this layout, so children nest in consecutive cells.
#include "modules/framework/drawing/Sprite.h"

namespace strumvex::UI
{
class SplitLayout;
class GridLayout;
class ColumnLayout;
class RowLayout;

// One cell covering the whole area.
class Layout
{
public:
    explicit Layout (const Sprite& area) : area (area) {}
    virtual ~Layout() = default;

    virtual void Advance() {}
    // The current cell in fractions of the area.
    virtual Bounds CurrentBounds() const { return { 0.0f, 0.0f, 1.0f, 1.0f }; }
    virtual void Reset() {}

    // The current cell split in two at ratio (side by side, or stacked).
    SplitLayout Split (float ratio, bool sideBySide);
    // A grid of equal cells in the current cell; margins are fractions of one cell.
    GridLayout Grid (int columns, int rows, float marginX, float marginY, bool rowMajor);
    ColumnLayout Columns (int columns, float marginX, float marginY);
    RowLayout Rows (int rows, float marginX, float marginY);
    // The current cell as a plain layout, or the largest centred box of that width / height in it
    // (0 keeps the cell).
    Layout Sub();
    Layout SubAspect (float aspect);
    // The current cell without texture and with kind 0.
    Sprite NextSprite();
    // The current cell keeping the area's kind, meter and colour (no texture).
    Sprite NextCell();

    const Sprite& Area() const { return area; }

protected:
    Sprite area;
};

// The first cell is the leading part of size ratio, every later one the remaining part.
class SplitLayout : public Layout
{
public:
    SplitLayout (const Sprite& area, float ratio, bool sideBySide) : Layout (area), ratio (ratio), sideBySide (sideBySide) {}

    void Advance() override;
    Bounds CurrentBounds() const override;
    void Reset() override;

private:
    float ratio;
    bool sideBySide;
    int first = 0;
    int second = 0;
};

// Equal cells walked row by row (rowMajor) or column by column. The walk does not stop at the end of
// the grid: later cells lie outside the area.
class GridLayout : public Layout
{
public:
    GridLayout (const Sprite& area, int columns, int rows, float marginX, float marginY, bool rowMajor)
        : Layout (area), columns (columns), rows (rows), marginX (marginX), marginY (marginY), rowMajor (rowMajor)
    {
    }

    void Advance() override;
    Bounds CurrentBounds() const override;
    void Reset() override;

protected:
    int columns;
    int rows;
    int column = 0;
    int row = 0;
    float marginX;
    float marginY;
    bool rowMajor;
};

// One row of cells, walked left to right.
class ColumnLayout : public GridLayout
{
public:
    ColumnLayout (const Sprite& area, int columns, float marginX, float marginY)
        : GridLayout (area, columns, 1, marginX, marginY, true)
    {
    }
    void Advance() override { ++column; }
};

// One column of cells, walked top to bottom.
class RowLayout : public GridLayout
{
public:
    RowLayout (const Sprite& area, int rows, float marginX, float marginY)
        : GridLayout (area, 1, rows, marginX, marginY, false)
    {
    }
    void Advance() override { ++row; }
};
} // namespace strumvex::UI
