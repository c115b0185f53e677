#pragma once
// The root screen of a patch: the scene light and a dark background, the patch shown by the modules
// view or (while the main component's graph flag is set) the graph view, the first problem of the
// audio path as a one-line status text, pending alerts as warning dialogs (a graphics-memory alert
// instead gives the faces more rows), the patch stepper while a patch step from MIDI control is
// pending, and the rack's keys: 'r' rebuilds it, 'p' opens the preferences, Return the patch browser,
// Backspace takes the cable off the focused parameter and Tab switches between the two views.
// Render thread only.
#include "ui/View.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace strumvex
{
class MainComponent;

class Rack : public View
{
public:
    static constexpr int ringSize = 120;
    static constexpr int spreadWindow = 100;
    static constexpr const char* atlasFullLine = "Not Enough GPU memory allocated";
    // Follows the standalone program's status text: a click on it opens the audio devices screen.
    static constexpr const char* audioDevicesLead = " Click here to choose the audio devices.";

    Rack (ModuleAPI* api, MainComponent* main, bool standalone);
    ~Rack() override;

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;
    // One key press; true when the rack used it.
    bool Key (const Keys::KeyPress& key);

    // The status text of the audio path for the values read this frame (empty: no problem). spread
    // is the largest minus the smallest of the newest block counters.
    static std::string StatusText (bool standalone, int32_t rate, int32_t hostBlock, int32_t latency, int32_t spread);

    View* GetSubView() const { return subView.get(); }
    bool HasPendingAction() const { return static_cast<bool> (pendingAction); }

private:
    std::string statusText();
    void takeAlert();
    bool warningOpen();

    MainComponent* main;
    bool standalone;
    std::unique_ptr<View> subView;
    Texture* background = nullptr;
    std::array<int32_t, ringSize> blockCounterRing {};
    int32_t ringIndex = 0;
    std::function<void()> pendingAction;
    bool atlasWasFull = false;
};
} // namespace strumvex
