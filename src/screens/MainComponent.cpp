#include "screens/MainComponent.h"

#include "engine/OstinelPlayer.h"
#include "modules/framework/api/ModuleAPI.h"
#include "screens/ModuleFacesView.h"
#include "ui/View.h"

namespace strumvex
{
MainComponent::MainComponent (ModuleAPI* moduleApi, MainComponentHost* windowHost) : RenderComponent (moduleApi), host (windowHost) {}

bool MainComponent::HandleKey (const juce::KeyPress& key)
{
    if (host != nullptr)
        host->HandleShortcutKey (key);
    QueueKey ({ key.getKeyCode(), key.getModifiers().getRawFlags() & 7, (int32_t) key.getTextCharacter() });
    return true;
}

float MainComponent::GetScale()
{
    return host != nullptr ? host->GetServerScale() : 1.0f;
}

void MainComponent::Update (int, int, bool rollMouse, bool stable)
{
    if (rollMouse)
    {
        const std::lock_guard<std::mutex> guard (mouseLock);
        inputMouse.ddx = 0;
        inputMouse.ddy = 0;
        if (inputMouse.dragging != 0 && previousMouse.dragging != 0)
        {
            inputMouse.ddx = inputMouse.dx - previousMouse.dx;
            inputMouse.ddy = inputMouse.dy - previousMouse.dy;
        }
        inputMouse.lastwy = frameMouse.wy;
        previousMouse = inputMouse;
        frameMouse = inputMouse;
        const MouseState& taken = frameMouse;

        // The events this frame delivers are consumed; what arrives later waits for the next frame.
        if (taken.dragRelease != 0)
        {
            inputMouse.dragRelease = 0;
            inputMouse.dragging = 0;
            inputMouse.mx += inputMouse.dx;
            inputMouse.my += inputMouse.dy;
            inputMouse.dx = 0;
            inputMouse.dy = 0;
        }
        if (taken.clicks != 0)
        {
            inputMouse.clicks = 0;
            inputMouse.clickReleaseWasRight = false;
        }
        inputMouse.justPressed = 0;
        inputMouse.wx -= taken.wx;
        inputMouse.wy -= taken.wy;

        // Frames the button has been held; a drag of 100 pixels or more starts the count again.
        const bool farDrag = taken.dragging != 0 && taken.dx * taken.dx + taken.dy * taken.dy > 9999;
        inputMouse.timeHeld = taken.pressed <= 0 || farDrag ? 0 : previousMouse.timeHeld + 1;
        SetIncomingMouse (inputMouse);
    }

    if (stable && GetViewCount() == 0 && GetOpenQueueCount() == 0 && host != nullptr && host->IsCommandQueueIdle())
        OpenView (new ModuleFacesView (api, host->GetPlayer(), this));
}

std::vector<Sprite>& MainComponent::FrameView (const Sprite& area, View* view, const KeyState& keys)
{
    if (api != nullptr)
        api->SetFocusParameter (0, -1);
    idle = 0;
    if (! view->Frame (area, Sprite(), frameMouse, keys))
        CloseView (view);
    if (host != nullptr)
        if (auto* player = host->GetPlayer())
            player->PublishModulations();
    return view->GetDrawRecords();
}
} // namespace strumvex
