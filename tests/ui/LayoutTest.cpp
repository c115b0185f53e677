/*
 * Checks how layouts cut an area into successive cells and how nested layouts share them out. A
 * test builds a root Layout on the area, takes cells with NextSprite or NextCell, and compares
 * them as fractions of that area. Order matters: on a split or grid, taking a cell or creating a
 * child layout uses up the next cell, so children must be created in the order their cells are
 * meant to follow. Reset starts again from the first cell.
 */
#include "ui/Layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace strumvex::UI
{
namespace
{
// Cells are checked in fractions of a 200 x 100 area at (10, 20).
Sprite area()
{
    // Unequal sides and a non-zero origin make swapped axes or a lost offset show up.
    Sprite s (200, 100);
    s.x = 10.0f;
    s.y = 20.0f;
    return s;
}

// Undoes the area's offset and size before comparing: a cell at x = 60 gives (60 - 10) / 200 =
// 0.25.
void expectCell (const Sprite& cell, Bounds expected)
{
    EXPECT_NEAR ((cell.x - 10.0f) / 200.0f, expected.x, 1e-6f);
    EXPECT_NEAR ((cell.y - 20.0f) / 100.0f, expected.y, 1e-6f);
    EXPECT_NEAR (cell.ww / 200.0f, expected.w, 1e-6f);
    EXPECT_NEAR (cell.hh / 100.0f, expected.h, 1e-6f);
}

TEST (Layout, CellsFollowEachOther)
{
    // a is the column count and b the row count. The flag means side by side for a split and
    // row-major for a grid; ratioOrMarginX is a ratio for splits and a margin otherwise.
    struct Case
    {
        const char* name;
        int kind; // 0 plain, 1 split, 2 grid, 3 columns, 4 rows
        int a, b;
        float ratioOrMarginX, marginY;
        bool flag;
        std::vector<Bounds> cells;
    };
    // A margin is a fraction of the cell, cut from both sides: 4 columns are 0.25 wide, 0.1 of
    // that is 0.025, leaving 0.25 - 2 * 0.025 = 0.2. Past the last cell a split repeats its second
    // one, while a grid runs on outside the area.
    const Case cases[] = {
        { "plain layout: the whole area every time", 0, 0, 0, 0, 0, false, { { 0, 0, 1, 1 }, { 0, 0, 1, 1 }, { 0, 0, 1, 1 } } },
        { "side by side at 0.3", 1, 0, 0, 0.3f, 0, true, { { 0, 0, 0.3f, 1 }, { 0.3f, 0, 0.7f, 1 }, { 0.3f, 0, 0.7f, 1 } } },
        { "stacked at 0.9", 1, 0, 0, 0.9f, 0, false, { { 0, 0, 1, 0.9f }, { 0, 0.9f, 1, 0.1f } } },
        // clang-format off
        { "2 x 2 row-major", 2, 2, 2, 0, 0, true,
          { { 0, 0, 0.5f, 0.5f }, { 0.5f, 0, 0.5f, 0.5f }, { 0, 0.5f, 0.5f, 0.5f }, { 0.5f, 0.5f, 0.5f, 0.5f }, { 0, 1, 0.5f, 0.5f } } },
        { "2 x 2 column-major", 2, 2, 2, 0, 0, false,
          { { 0, 0, 0.5f, 0.5f }, { 0, 0.5f, 0.5f, 0.5f }, { 0.5f, 0, 0.5f, 0.5f }, { 0.5f, 0.5f, 0.5f, 0.5f }, { 1, 0, 0.5f, 0.5f } } },
        // clang-format on
        { "4 columns, margin 0.1 in x", 2, 4, 1, 0.1f, 0, true, { { 0.025f, 0, 0.2f, 1 }, { 0.275f, 0, 0.2f, 1 } } },
        { "3 x 2 with both margins", 2, 3, 2, 0.1f, 0.25f, true, { { 0.1f / 3, 0.125f, 0.8f / 3, 0.25f } } },
        { "column layout never wraps", 3, 2, 0, 0, 0, false, { { 0, 0, 0.5f, 1 }, { 0.5f, 0, 0.5f, 1 }, { 1, 0, 0.5f, 1 } } },
        { "row layout never wraps", 4, 0, 2, 0, 0, false, { { 0, 0, 1, 0.5f }, { 0, 0.5f, 1, 0.5f }, { 0, 1, 1, 0.5f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Layout root (area());
        // Takes the base type, so the derived layouts must give their own cells through a Layout
        // reference.
        auto walk = [&] (Layout& layout) {
            for (size_t i = 0; i < c.cells.size(); ++i)
            {
                SCOPED_TRACE (i);
                expectCell (layout.NextSprite(), c.cells[i]);
            }
            layout.Reset();
            expectCell (layout.NextSprite(), c.cells[0]);
        };
        switch (c.kind)
        {
            case 0: walk (root); break;
            case 1:
            {
                auto l = root.Split (c.ratioOrMarginX, c.flag);
                walk (l);
                break;
            }
            case 2:
            {
                auto l = root.Grid (c.a, c.b, c.ratioOrMarginX, c.marginY, c.flag);
                walk (l);
                break;
            }
            case 3:
            {
                auto l = root.Columns (c.a, c.ratioOrMarginX, c.marginY);
                walk (l);
                break;
            }
            default:
            {
                auto l = root.Rows (c.b, c.ratioOrMarginX, c.marginY);
                walk (l);
                break;
            }
        }
    }
}

// The two splits take the first two grid cells, Sub the third, and NextSprite gets what is left.
// Half of a 0.5 wide cell is 0.25.
TEST (Layout, FactoriesAdvanceTheParent)
{
    Layout root (area());
    GridLayout grid = root.Grid (2, 2, 0, 0, true);
    SplitLayout first = grid.Split (0.5f, true);
    SplitLayout second = grid.Split (0.5f, true);
    expectCell (first.NextSprite(), { 0, 0, 0.25f, 0.5f });
    expectCell (second.NextSprite(), { 0.5f, 0, 0.25f, 0.5f });
    Layout third = grid.Sub();
    expectCell (third.NextSprite(), { 0, 0.5f, 0.5f, 0.5f });
    expectCell (grid.NextSprite(), { 0.5f, 0.5f, 0.5f, 0.5f });
}

// Four columns in the upper half are 0.25 wide and 0.5 high; five rows in the lower half are 0.5 /
// 5 = 0.1 high.
TEST (Layout, ChildrenNestInTheirCell)
{
    Layout root (area());
    SplitLayout split = root.Split (0.5f, false);
    ColumnLayout top = split.Columns (4, 0, 0);
    top.NextSprite();
    expectCell (top.NextSprite(), { 0.25f, 0, 0.25f, 0.5f });
    RowLayout bottom = split.Rows (5, 0, 0);
    expectCell (bottom.NextSprite(), { 0, 0.5f, 1, 0.1f });
    // Aspect 1 in 200 x 100 gives a centred 100 x 100 square, so x = 50 / 200 = 0.25. Aspect 0
    // keeps the whole area.
    Layout boxed = root.SubAspect (1.0f);
    expectCell (boxed.NextSprite(), { 0.25f, 0, 0.5f, 1 });
    Layout kept = root.SubAspect (0.0f);
    expectCell (kept.NextSprite(), { 0, 0, 1, 1 });
}

TEST (Layout, CellsKeepOrDropTheAreaFields)
{
    Sprite styled = area();
    styled.kind = 4;
    styled.meter = 0.5f;
    styled.colour = CanvasColor::FromBytes (9, 8, 7, 6);
    // No texture stands behind this pointer. It only has to be non-null so that its clearing is
    // visible, and it must not be drawn.
    styled.texture = reinterpret_cast<Texture*> (&styled);
    struct Case
    {
        const char* name;
        Sprite (*cell) (Layout&);
        bool keepsFields;
    };
    // Plain and grid layouts pass kind and colour on through NextCell, a split does not, and the
    // texture is dropped in all four cases.
    const Case cases[] = {
        { "NextSprite", [] (Layout& l) { return l.NextSprite(); }, false },
        { "NextCell", [] (Layout& l) { return l.NextCell(); }, true },
        { "Grid cell", [] (Layout& l) { return l.Grid (1, 1, 0, 0, true).NextCell(); }, true },
        { "Split cell", [] (Layout& l) { return l.Split (1.0f, true).NextCell(); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Layout root (styled);
        const Sprite s = c.cell (root);
        EXPECT_EQ (s.texture, nullptr);
        EXPECT_EQ (s.kind, c.keepsFields ? 4 : 0);
        EXPECT_EQ (s.colour, c.keepsFields ? styled.colour : CanvasColor());
    }
}
} // namespace
} // namespace strumvex::UI
