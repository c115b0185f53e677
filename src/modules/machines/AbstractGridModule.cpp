/*
 * Keeps the cells of the grid machines, follows the transport in sixteenth steps and draws the
 * face. Clicks and loaded text change editGrid; ObserveFrame copies it to playGrid, from which
 * ChooseRow picks. BeginFrame has to run before a frame's row choices, because it is what moves
 * currentPlane, and it does so only on a step with index 0. A plane button therefore just sets the
 * parameter: BeginFrame reads it as requestedPlane, the button blinks until the switch, and
 * shownPlane then carries the new plane back to the control.
 */
#include "modules/machines/AbstractGridModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/machines/VoiceAdmission.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

namespace strumvex
{
namespace
{
// A cell as the state text writes it: leading blanks, an optional sign and the digits up to the first
// other character; no number or one outside 32 bits gives 0; stored modulo 256.
uint8_t ParseCell (const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace ((unsigned char) text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    bool digits = false;
    for (; i < text.size() && std::isdigit ((unsigned char) text[i]); ++i)
    {
        digits = true;
        value = value * 10 + (text[i] - '0');
        // Stopping here keeps value from overflowing however many digits follow. One more than
        // INT_MAX is let through because -2147483648 is still a valid number; the range check
        // below refuses the positive one.
        if (value > (long long) INT_MAX + 1)
            return 0;
    }
    if (! digits)
        return 0;
    if (negative)
        value = -value;
    if (value < INT_MIN || value > INT_MAX)
        return 0;
    // Keeps the low byte: 256 becomes 0 and -1 becomes 255.
    return (uint8_t) (uint32_t) (int32_t) value;
}
} // namespace

StepClock::Step StepClock::Advance (double ppqPosition, bool playing)
{
    // A quarter note holds four sixteenths, so a transport position of 2.5 is step position 10.
    const float position = (float) (ppqPosition * 4.0);
    Step step;
    // A position far outside any bar (a broken play head) takes no step rather than overflowing.
    if (std::isfinite (position) && std::abs (position) < 1.0e9f)
    {
        const auto s = (long long) std::trunc (position);
        // After a non-finite position the current step stands in for the previous one, so only a
        // change of the playing flag takes a step.
        const auto last = std::isfinite (lastStepPosition) ? (long long) std::trunc (lastStepPosition) : s;
        // Only forward movement counts: 3.9 to 4.1 is a step, while 15.9 back to 0.0 is none
        // unless the playing flag changes in the same frame.
        step.taken = s > last || playing != lastPlaying;
        // The remainder of a negative number is negative in C++, so 16 is added and the remainder
        // taken again: s = -1 gives index 15 and previous 14.
        step.index = (int) (((s % 16) + 16) % 16);
        step.previous = (step.index + 15) % 16;
    }
    lastStepPosition = position;
    lastPlaying = playing;
    return step;
}

template <int P, int R, int C>
std::string AbstractGridModule<P, R, C>::PitchSelector::GetItemName (int i)
{
    return MidiNoteName (PositiveModulo (i, 12), false);
}

template <int P, int R, int C>
std::string AbstractGridModule<P, R, C>::ModeSelector::GetItemName (int i)
{
    switch (i)
    {
        case minor: return "MINOR";
        case chromatic: return "CHROMATIC";
        case drumMap: return "DRUM MAP";
        // Serves major and also an index outside the four modes.
        default: return "MAJOR";
    }
}

template <int P, int R, int C>
AbstractGridModule<P, R, C>::AbstractGridModule (ModuleAPI& moduleApi, int maxValue)
    : OstinelModule (moduleApi, kindOther), maxCellValue (maxValue)
{
    // Reserved up front because BeginFrame copies the controllers on the audio thread, where
    // growing the list would allocate.
    heldFrame.controllers.reserve (128);
    if (modulations != nullptr)
        modulations[kPlane].SetValue (0.0f);
    api->SetParameterType (0, kSwitch, 3);
    api->SetParameterType (0, kPlane, 3);
    backgroundTexture = api->CreateTexture (0);
    for (auto*& t : cellTextures)
        t = api->CreateTexture (0);
    hoverTexture = api->CreateTexture (0);
    for (auto*& t : playingTextures)
        t = api->CreateTexture (0);
    barTexture = api->CreateTexture (0);
    planeHighlight = api->CreateTexture (0);
    static constexpr const char* kButtons[4] = { "0", "1", "2", "3" };
    for (int i = 0; i < 4; ++i)
        buttonTextures[i] = api->CreateButtonTexture (kButtons[i]);
    for (auto*& t : wheelTextures)
        t = api->CreateTexture (0);
}

template <int P, int R, int C>
StepClock::Step AbstractGridModule<P, R, C>::BeginFrame (const OstinelFrame& in)
{
    heldFrame.durationInMs = in.durationInMs;
    heldFrame.CopyControllersFrom (in);
    const int root = rootPitch.load(), m = mode.load();
    // The wheels only store the two atomics. Comparing them with the values of the last frame lets
    // the audio thread empty the held frame itself, at the first frame after the change.
    if (root != lastRootPitch || m != lastMode)
    {
        heldFrame.Clear();
        lastRootPitch = root;
        lastMode = m;
    }
    // The processing row is the player's copy of the drawing row for this block.
    const double planeValue = RowValue (processing, kPlane);
    // Rounds the parameter to the nearest plane: 0.33 gives floor (1.49) = 1 and 0.5 gives floor
    // (2.0) = 2. The clamp keeps the result a valid grid index, and a non-finite value asks for
    // plane 0.
    requestedPlane = std::isfinite (planeValue) ? std::clamp ((int) std::floor (planeValue * 3.0 + 0.5), 0, P - 1) : 0;

    const TransportInfo transport = api->GetTransport();
    const StepClock::Step step = clock.Advance (transport.ppqPosition, transport.playing);
    // Waiting for index 0 lets a bar finish on the plane it began with. Starting or stopping the
    // transport is also a step, so doing that within the first sixteenth switches the plane as
    // well.
    if (step.taken && step.index == 0)
    {
        currentPlane = requestedPlane;
        shownPlane.store (currentPlane);
    }
    return step;
}

template <int P, int R, int C>
int AbstractGridModule<P, R, C>::ChooseRow (int column)
{
    int choice = -1;
    for (int row = 0; row < R; ++row)
    {
        if (playGrid[currentPlane][row][column] == 0)
            continue;
        // The last active row stays the choice when no draw stops the scan. With three active rows
        // the lowest is chosen with probability 0.4, the next with 0.6 x 0.4 = 0.24 and the
        // highest with the remaining 0.36.
        choice = row;
        if ((float) random.Next() / 32768.0f < 0.4f)
            break;
    }
    return choice;
}

template <int P, int R, int C>
void AbstractGridModule<P, R, C>::ObserveFrame (OstinelFrame* processed)
{
    const OstinelFrame::Voice* loudest = processed != nullptr ? LoudestVoice (*processed) : nullptr;
    // Without a loudest voice a default one is stored, so the voice of an earlier frame does not
    // linger.
    observedVoice = loudest != nullptr ? *loudest : OstinelFrame::Voice();
    const TransportInfo transport = api->GetTransport();
    observedPosition.store (transport.ppqPosition);
    observedPlaying.store (transport.playing);
    // Edits and loaded cells reach ChooseRow only through this copy; until the first one playGrid
    // is all zero.
    std::memcpy (playGrid, editGrid, sizeof (Grid));
}

template <int P, int R, int C>
bool AbstractGridModule<P, R, C>::Save (ByteBuffer& text, FileTree*)
{
    // Writes nested lists in the order LoadGrid reads them: planes, rows from the lowest up,
    // columns. A comma follows every item but the last of its list.
    text.WriteKeyText ("grid : ", "[ ", true);
    for (int p = 0; p < P; ++p)
    {
        text.WriteKeyText ("", "[ ", true);
        for (int r = 0; r < R; ++r)
        {
            std::string row = "[";
            for (int c = 0; c < C; ++c)
            {
                if (c > 0)
                    row += ",";
                row += std::to_string ((unsigned) editGrid[p][r][c]);
            }
            row += r + 1 < R ? "]," : "]";
            text.WriteKeyText ("", row, true);
        }
        text.WriteKeyText ("", p + 1 < P ? "]," : "]", true);
    }
    text.WriteKeyText ("", "]", true);
    return true;
}

template <int P, int R, int C>
bool AbstractGridModule<P, R, C>::Load (const LoadData& data)
{
    return LoadGrid (data.settings);
}

template <int P, int R, int C>
bool AbstractGridModule<P, R, C>::LoadGrid (const TextTreeNode* node)
{
    if (node == nullptr)
        return false;
    for (const auto& entry : node->children)
    {
        // Applies to every entry, whatever its key: one without exactly one child ends the load.
        if (entry->childCount() != 1)
            return false;
        if (entry->key != "grid")
            continue;
        const TextTreeNode& planes = *entry->children.front();
        if (planes.childCount() != P)
            return false;
        for (int p = 0; p < P; ++p)
        {
            const TextTreeNode& plane = *planes.children[(size_t) p];
            // An empty plane is accepted and keeps the cells it already has.
            if (plane.childCount() == 0)
                continue;
            if (plane.childCount() != R)
                return false;
            for (int r = 0; r < R; ++r)
            {
                const TextTreeNode& row = *plane.children[(size_t) r];
                // Cells are stored as they are read. A short row sets only its first columns and
                // leaves the others as they were; an entry past the last column fails the load,
                // with the cells before it already stored.
                for (int c = 0; c < row.childCount(); ++c)
                {
                    if (c >= C)
                        return false;
                    editGrid[p][r][c] = ParseCell (row.children[(size_t) c]->key);
                }
            }
        }
    }
    // Also reached when no entry is named grid, so such settings count as loaded with the cells
    // unchanged.
    return true;
}

template <int P, int R, int C>
void AbstractGridModule<P, R, C>::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (backgroundTexture == nullptr)
        return;
    backgroundTexture->Clear();
    backgroundTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.08f);
    for (int c = 0; c <= C; ++c)
    {
        const float x = (float) c / C;
        // Every fourth line is thicker and brighter and marks a quarter note.
        backgroundTexture->DrawLine (x, 0.0f, x, 1.0f, c % 4 == 0 ? 0.004f : 0.002f, c % 4 == 0 ? 0.35f : 0.22f);
    }
    for (int r = 0; r <= R; ++r)
    {
        const float y = (float) r / R;
        // Rows 0, 7 and 14 of a 15-row grid: the bottom, middle and top octave lines.
        const int below = R - r;
        // Rows are drawn from the bottom up, so line r is the top edge of row R - r - 1: r = 14
        // gives below = 1, the top edge of row 0.
        const bool marked = R == 15 && (below == 1 || below == 8 || below == 15);
        backgroundTexture->DrawLine (0.0f, y, 1.0f, y, 0.002f, marked ? 0.35f : 0.22f);
    }
    const Canvas2::Style& style = Style();
    if (cellTextures[0] != nullptr)
    {
        cellTextures[0]->Clear();
        cellTextures[0]->DrawRectangle ({ 0.1f, 0.1f, 0.8f, 0.8f }, 0.2f, 0.0f, 0.45f);
        cellTextures[1]->Clear();
        cellTextures[1]->DrawRectangle ({ 0.1f, 0.1f, 0.8f, 0.8f }, 0.2f, 0.0f, 0.8f);
        hoverTexture->Clear();
        hoverTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.2f, 0.1f, 0.6f);
        playingTextures[0]->Clear();
        playingTextures[0]->DrawRectangle ({ 0.05f, 0.05f, 0.9f, 0.9f }, 0.2f, 0.0f, 0.75f);
        playingTextures[1]->Clear();
        playingTextures[1]->DrawRectangle ({ 0.05f, 0.05f, 0.9f, 0.9f }, 0.2f, 0.0f, 1.0f);
        barTexture->Clear();
        barTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.9f);
        planeHighlight->Clear();
        planeHighlight->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.15f, 0.08f, style.labelColor);
    }
}

template <int P, int R, int C>
Sprite AbstractGridModule<P, R, C>::CellSprite (const Sprite& grid, int row, int column) const
{
    // Row 0 is the lowest on screen.
    return grid.At ((float) column / C, (float) (R - 1 - row) / R, 1.0f / C, 1.0f / R);
}

template <int P, int R, int C>
void AbstractGridModule<P, R, C>::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    // The plane that started playing is shown on parameter 1's control.
    const int shown = shownPlane.exchange (-1);
    // The exchange left -1 behind, so each switch is written once and the control can be moved
    // freely afterwards. Dividing by 3 undoes the rounding in BeginFrame: plane 2 becomes 0.667,
    // which reads back as 2.
    if (shown >= 0 && modulations != nullptr)
        modulations[kPlane].SetValue (std::clamp ((float) shown / 3.0f, 0.0f, 1.0f));
    if (sprite.ww < 10.0f || sprite.hh < 10.0f)
        return;

    // One value serves the click and the drawing below, so an edit lands on the plane that is
    // shown.
    const int plane = currentPlane;
    const Sprite grid = sprite.At (0.04f, 0.33f, 0.92f, 0.64f);
    api->DrawSprite (grid, backgroundTexture, 0.0f, 1.0f);

    if (mouse.Over (grid) && ! mouse.mute)
    {
        const int column = std::clamp ((int) std::floor (mouse.RelativeX (grid) * C), 0, C - 1);
        // Inverts CellSprite, as screen y runs down while rows count up: with 15 rows a relative y
        // of 0.95 gives floor (14.25) = 14, which is row 0. The clamps catch the far edge, where
        // 1.0 would give one too many.
        const int row = std::clamp (R - 1 - (int) std::floor (mouse.RelativeY (grid) * R), 0, R - 1);
        api->DrawSprite (CellSprite (grid, row, column), hoverTexture, 0.0f, 1.0f);
        if (mouse.justPressed != 0)
        {
            uint8_t& cell = editGrid[plane][row][column];
            // Clicks count up to maxCellValue and then return to 0; with a maximum of 1 that is on
            // and off. A loaded value above the maximum also goes to 0.
            cell = cell >= maxCellValue ? 0 : (uint8_t) (cell + 1);
            // Uses up the press, so the controls drawn below do not see it again.
            mouse.justPressed = 0;
        }
    }
    // A cell of 1 gets the dimmer texture, any higher value the brighter one.
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c)
            if (const uint8_t cell = editGrid[plane][r][c]; cell != 0)
                api->DrawSprite (CellSprite (grid, r, c), cellTextures[cell == 1 ? 0 : 1], 0.0f, 1.0f);

    // Plane buttons: "0" and "1" on the left, "2" and "3" on the right.
    const double position = observedPosition.load();
    // Hides the requested button on odd tenths of a quarter note while its plane waits: position
    // 1.1 gives 11, hidden, and 1.2 gives 12, shown.
    const bool blinkOff = requestedPlane != currentPlane && ((long long) std::floor (position * 10.0 + 0.5)) % 2 != 0;
    const int held = std::max (2, api->GetWindowFPS());
    Sprite buttonArea = sprite.At (0.04f, 0.12f, 0.92f, 0.19f);
    for (int i = 0; i < 4; ++i)
    {
        const Sprite b = buttonArea.At (i < 2 ? 0.0f : 0.84f, (i % 2) * 0.5f, 0.16f, 0.5f);
        if (mouse.Over (b) && ! mouse.mute && (mouse.Click() || mouse.timeHeld >= held))
        {
            api->Disconnect (0, kPlane, ModulationDesc::ZERO);
            if (modulations != nullptr)
                modulations[kPlane].SetValue (std::clamp ((float) i / 3.0f, 0.0f, 1.0f));
        }
        if (i == requestedPlane)
        {
            if (blinkOff)
                continue;
            api->DrawSprite (b, planeHighlight, 0.0f, 1.0f);
        }
        api->DrawSprite (b, buttonTextures[i], 0.0f, i == requestedPlane ? 1.0f : 0.5f);
        api->RegisterWidget (0, kPlane, b);
    }

    const double steps = position * 4.0;
    // Wraps the position into one bar, before zero too: steps = -1 gives -1 + 16 = 15.
    const double phase = std::isfinite (steps) ? steps - 16.0 * std::floor (steps / 16.0) : 0.0;
    api->DrawSprite (grid.At ((float) (phase / 16.0), 0.0f, 1.0f / 128.0f, 1.0f), barTexture, 0.0f, 1.0f);

    const Sprite sw = sprite.At (0.42f, 0.12f, 0.16f, 0.19f);
    const float lit = modulations != nullptr && modulations[kSwitch].Value() > 0.0 ? 1.0f : 0.0f;
    DrawSwitch (sw, parameterTextures[kSwitch], kSwitch, lit, ' ', mouse);
    api->RegisterWidget (0, kSwitch, sw);

    if (ShowsSelectors())
    {
        // Between the plane buttons and the main switch, below the header, whose title they would hide.
        pitchSelector.DrawSelector (*api, sprite.At (0.2f, 0.155f, 0.2f, 0.12f), wheelTextures[0], mouse, Style(), -1);
        modeSelector.DrawSelector (*api, sprite.At (0.6f, 0.155f, 0.2f, 0.12f), wheelTextures[1], mouse, Style(), -1);
    }
    // For a tiny negative position the phase can round up to 16.0, so the column is clamped to the
    // last one.
    DrawPlayingCells (grid, std::clamp ((int) phase, 0, C - 1));
}

// The member templates are defined in this file, so a grid size used elsewhere needs its
// instantiation here, matching the extern declaration in the header; without it the program would
// not link.
template class AbstractGridModule<4, 15, 16>;
template class AbstractGridModule<4, 5, 16>;
} // namespace strumvex
