#pragma once
// Frames of the main component as the OpenGL server renders them, without OpenGL: the display-change
// check, the main component's per-frame update, this frame's keys, every stacked view framed from the
// top down (keys only for the top view, the mouse muted below a view that captures it), then the
// opening and closing queues and the frame counter. Mouse and keys go in through the same hand-over
// the window's events use. Each frame's draw records are kept (bottom view first, the order they are
// drawn in) with the texts their textures draw, read while the views still live, so a test can find
// and click the sprite that says a given text.
#include "modules/common/DrawnTexts.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/drawing/drawlist/DrawListReader.h"
#include "screens/MainComponent.h"
#include "ui/View.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace strumvex::test
{
struct DrawnRecord
{
    Sprite sprite;
    int view = 0;                   // stack index of the view that drew it
    std::vector<std::string> texts; // what its texture writes
};

class FrameDriver
{
public:
    explicit FrameDriver (MainComponent& main, int width = 1000, int height = 700) : main (main), width (width), height (height) {}

    // The next frame sees a display of this size (and so a display change).
    void Resize (int w, int h)
    {
        width = w;
        height = h;
    }

    const std::vector<DrawnRecord>& Frame()
    {
        bool stable = true;
        if (width != lastWidth || height != lastHeight)
        {
            lastWidth = width;
            lastHeight = height;
            main.CloseAllViews();
            stable = false;
        }
        main.Update (width, height, true, stable);
        KeyState keys;
        main.TakeQueuedKeys (keys);

        std::vector<std::vector<DrawnRecord>> byView (main.GetViewCount());
        const Sprite area (width, height);
        for (int i = (int) main.GetViewCount() - 1; i >= 0; --i)
        {
            View* view = main.GetView (i);
            if (view == nullptr)
                continue;
            const std::vector<Sprite>& drawn = main.FrameView (area, view, keys);
            keys.presses.clear();
            view->TakeRedrawFlag();
            for (const Sprite& s : drawn)
                byView[(size_t) i].push_back ({ s, i, textsOf (s.texture) });
            if (view->CapturesMouse())
                main.GetFrameMouse().mute = true;
        }
        records.clear();
        for (auto& list : byView)
            records.insert (records.end(), list.begin(), list.end());
        main.ProcessViewQueues();
        main.AdvanceFrame();
        return records;
    }

    void Frames (int count)
    {
        for (int i = 0; i < count; ++i)
            Frame();
    }

    // The window's pointer events.
    void MoveTo (int x, int y) { main.MouseMoved (x, y); }
    void Press (bool right = false) { main.MousePressed (right); }
    void DragBy (int dx, int dy) { main.MouseDragged (dx, dy); }
    void Release (bool right = false) { main.MouseReleased (right); }
    void Wheel (float dx, float dy) { main.MouseWheel (dx, dy); }
    void Key (const juce::KeyPress& key) { main.KeyPressed (key); }
    void Escape() { Key (juce::KeyPress (juce::KeyPress::escapeKey)); }

    // Press at the point, one frame, release: the next frame is the one that sees the click, and
    // its records are answered.
    const std::vector<DrawnRecord>& ClickAt (int x, int y)
    {
        MoveTo (x, y);
        Press();
        Frame();
        Release();
        return Frame();
    }

    // Clicks the middle of the last frame's first record that writes exactly text; false when none.
    bool ClickText (const std::string& text)
    {
        const DrawnRecord* r = FindText (text);
        if (r == nullptr)
            return false;
        ClickAt ((int) (r->sprite.x + r->sprite.ww / 2), (int) (r->sprite.y + r->sprite.hh / 2));
        return true;
    }

    const DrawnRecord* FindText (const std::string& text) const
    {
        for (const auto& r : records)
            for (const auto& t : r.texts)
                if (t == text)
                    return &r;
        return nullptr;
    }

    // The last frame's sprite records drawn in the colour (ARGB), in drawing order.
    std::vector<const DrawnRecord*> FindColour (uint32_t argb) const
    {
        std::vector<const DrawnRecord*> found;
        for (const auto& r : records)
            if (r.sprite.kind == 0 && r.sprite.colour == Color (argb))
                found.push_back (&r);
        return found;
    }

    const std::vector<DrawnRecord>& Records() const { return records; }

private:
    MainComponent& main;
    int width, height;
    int lastWidth = 0, lastHeight = 0;
    std::vector<DrawnRecord> records;
};
} // namespace strumvex::test
