/*
 * Builds the textures of the terms screen in the constructor and places them on each frame. _Draw
 * handles the tracker tiles first and the terms after them, so the click that sets chosenTracker
 * brings up the terms in the same frame. DrawTerms turns pointer and wheel into a scroll position
 * and sets the text cursor, scrollLine and column, which DrawTermsText then advances through the
 * text. The bool runs back from DrawTerms through _Draw: false, given after a click on the accept
 * button, ends the screen.
 */
#include "screens/EULAView.h"

#include "screens/MainComponent.h"
#include "screens/TermsText.h"
#include "screens/TrackerChoice.h"
#include "screens/WriteAccessWarningView.h"
#include "settings/AppDataFolder.h"
#include "settings/TextConversion.h"

#include <cmath>
#include <cstring>

namespace strumvex
{
EULAView::EULAView (ModuleAPI* api, RenderComponentInterface* renderLoop)
    : View (api, 0), loop (renderLoop), terms (termsText), termsLength ((int) std::strlen (termsText))
{
    ModuleAPI& own = *GetAPI();
    backdrop = CreateBackdrop (own);
    caption = own.CreateTexture (1);
    question = own.CreateTexture (1);
    question->GetLayer (0).SetColor (ColorGrey (0.7f));
    question->GetLayer (0).Text (questionText, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1);

    for (size_t i = 0; i < tiles.size(); ++i)
    {
        tiles[i] = own.CreateTexture (1);
        TrackerChoice::Rows()[i].DrawTile (*tiles[i]);
    }
    CreateGlyphs (own, glyphs);
    acceptButton = own.CreateButtonTexture (acceptText);
    thumb = own.CreateTexture (1);
    thumb->GetLayer (0).ColorRoundedRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.1f, 0.0f, ColorGrey (0.7f));
}

void EULAView::CreateGlyphs (ModuleAPI& api, std::array<Texture*, glyphCount>& glyphs)
{
    // Slot i holds character firstGlyph + i, so "A" (65) sits at 33. DrawTermsText finds a glyph
    // by the same subtraction, so the two must change together.
    for (int i = 0; i < glyphCount; ++i)
    {
        const char text[2] = { (char) (firstGlyph + i), 0 };
        Texture* glyph = api.CreateTexture (1);
        DrawList& layer = glyph->GetLayer (0);
        layer.ColorRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color (0xff000000));
        layer.SetColor (ColorGrey (0.9f));
        // The character stays inside its cell, so the grid's neighbours never cover it: the box's height
        // gives "M" and "W" their full size in the terms' narrow cells, and the text layout shrinks
        // anything wider.
        layer.Text (text, 0.0f, 0.14f, 1.0f, 0.72f, 1, 0);
        glyphs[(size_t) i] = glyph;
    }
}

// The name comes from versionText, here "3.0.68.txt", so a new version text finds no marker and
// the terms are asked again. MainComponent::CreateRootView looks for the same file.
juce::File EULAView::GetMarkerFile (const juce::File& folder)
{
    return folder.getChildFile (juce::String (MainComponent::versionText) + ".txt");
}

bool EULAView::_Draw (const Sprite& area, const MouseState& mouse, const KeyState&)
{
    AddPointerLight (*GetAPI(), mouse);
    DrawTexture (area, backdrop);
    const Sprite square = area.FitAspect (1.0f).Scale (0.95f);
    DrawTrackerChoice (square.Top (0.5f), mouse);
    if (chosenTracker != 0)
        return DrawTerms (square.Bottom (0.5f), mouse);
    return true;
}

void EULAView::DrawTrackerChoice (const Sprite& area, const MouseState& mouse)
{
    ModuleAPI& own = *GetAPI();
    const std::string networking = own.GetPreference ("networking");
    const int n = TrackerChoice::RowsShown (networking.c_str());

    DrawTexture (area.SliceY (0.0f, 0.2f), question);
    const Sprite box = area.SliceY (0.2f, 0.6f).FitAspect ((float) n);
    const auto frame = TrackerChoice::DrawTiles (*this, box, n, mouse, tiles, *caption, hoveredTracker, chosenTracker);
    // A negative index means no click; it has to be ruled out before the cast to size_t below.
    if (frame.clicked >= 0)
    {
        const TrackerChoice& row = TrackerChoice::Rows()[(size_t) frame.clicked];
        if (frame.clicked != TrackerChoice::networkRow)
            chosenTracker = row.id;
        row.Load (own);
    }
    if (frame.over)
        DrawTexture (area.SliceY (0.8f, 0.1f), caption);
}

bool EULAView::DrawTerms (const Sprite& area, const MouseState& mouse)
{
    SetColor (ColorGrey (0.5f));
    if (mouse.Over (area.Top (0.33f)))
        scroll += 1.0f;
    if (mouse.Over (area.Bottom (0.33f)))
        scroll -= 1.0f;
    scroll += 4.0f * mouse.wy;
    // scroll counts text lines and runs from 0 at the start of the terms down to lowestScroll.
    scroll = std::clamp (scroll, lowestScroll, 0.0f);
    // DrawTermsText leaves the cursor at the end of the text, so it is reset on each frame.
    // Rounding picks the nearest line: a scroll of -2.4 gives floor(-1.9) = -2, which puts the
    // first two lines above the area.
    column = 0;
    scrollLine = (int) std::floor (scroll + 0.5f);

    DrawTermsText (area.Top (0.9f));
    // At the lowest scroll the thumb's top is -73 / -77 = 0.948, so with its height of 0.05 it
    // still ends inside the area.
    DrawTexture (area.At (0.9f, scroll / -77.0f, 0.05f, 0.05f), thumb);
    Sprite button = area.At (0.2f, 0.9f, 0.6f, 0.1f);
    const bool over = mouse.Over (button);
    button.meter = over ? 1.0f : 0.0f;
    DrawTexture (button, acceptButton);

    if (over && mouse.Click())
    {
        // The result is not examined: a marker that could not be written brings the terms back.
        const juce::File folder (ToJuceString (GetAppDataPath (MainComponent::termsFolder)));
        // CreateRootView tests only that the marker exists; the text and time in it are not read
        // there.
        if (folder != juce::File())
            GetMarkerFile (folder).appendText (
                juce::String (markerText) + juce::Time::getCurrentTime().toString (true, true, true, false), false, false, "\r\n");
        return false;
    }
    return true;
}

void EULAView::DrawTermsText (const Sprite& area)
{
    // An area without height counts as square, which avoids a division by zero.
    const float aspect = area.hh > 0.0f ? area.ww / area.hh : 1.0f;
    int rows = 10;
    float rowHeight = 1.0f / (float) rows;
    float cellWidth = 0.35f * rowHeight / aspect;
    // Adds rows, and so shrinks the cells, until 80 columns fit the width. With an aspect of 2.22,
    // 10 rows would need 1.26 widths, and 13 rows are the first to fit, at 0.97.
    while (80.0f * cellWidth > 1.0f)
    {
        ++rows;
        rowHeight = 1.0f / (float) rows;
        cellWidth = 0.35f * rowHeight / aspect;
    }

    for (int i = 0; i < termsLength; ++i)
    {
        const char c = terms[i];
        if (c == '\n')
        {
            ++scrollLine;
            column = 0;
            continue;
        }
        // Skipped characters, carriage returns among them, take up no column.
        if (c < ' ' || c > 'z')
            continue;
        // Lines break only at a space, and that space is dropped. A word starting at column 71
        // still has nine cells before the 80th column ends.
        if (c == ' ' && column >= wrapColumn)
        {
            ++scrollLine;
            column = 0;
            continue;
        }
        // Lines outside the area are walked but not drawn, because their breaks decide where the
        // visible lines fall. Rows advance by 0.9 of their height, so a cell covers only the empty
        // bottom margin of the one above.
        if (scrollLine >= 0 && scrollLine < rows)
            GetAPI()->AddTintedRecord (Sprite::TexturedAt (area, glyphs[(size_t) (c - firstGlyph)], (float) column * cellWidth,
                                                           (float) scrollLine * rowHeight * 0.9f, cellWidth, rowHeight));
        ++column;
    }
}
} // namespace strumvex
