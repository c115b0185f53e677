/*
 * Turns window events into one mouse state per frame and decides which screen the stack starts
 * from. The event methods edit inputMouse under inputLock; Update copies it to frameMouse, removes
 * from inputMouse what the frame has taken, and FrameView hands frameMouse to the view. A view
 * whose Frame answers false is closed, and once the stack and the open queue are empty Update asks
 * CreateRootView for the next root. That is how the terms screen gives way to the rack: it writes
 * its marker file and closes. The host may be null, so its uses are guarded.
 */
#include "screens/MainComponent.h"

#include "engine/OstinelPlayer.h"
#include "engine/PluginManager.h"
#include "modules/framework/hosting/ExternalVSTProcessor.h"
#include "modules/framework/hosting/ScriptedProcessor.h"
#include "modules/framework/api/ModuleAPI.h"
#include "screens/EULAView.h"
#include "screens/FactoryPatches.h"
#include "screens/patches/WarningView.h"
#include "screens/settings/AudioDevicesView.h"
#include "screens/selector/PluginSelectorView.h"
#include "screens/rack/Rack.h"
#include "screens/settings/GenericPluginView.h"
#include "screens/settings/PreferencesView.h"
#include "screens/settings/QuillmarPluginView.h"
#include "screens/settings/SettingsHost.h"
#include "screens/WriteAccessWarningView.h"
#include "settings/AppDataFolder.h"
#include "settings/TextConversion.h"
#include "ui/View.h"

namespace strumvex
{
namespace
{
// The screens' colours: background, text, panels, frames, and the accents of the module families.
constexpr uint32_t mainPalette[RenderComponent::paletteSize] = {
    0xff242424,
    0xccffffff,
    0xff222222,
    0xff868686,
    0xff333333,
    0xffb38066,
    0xffee8434,
    0xffc95d63,
    0xff266dd3,
    0xff704890,
    0xff8063ca,
    0xff2e8b57,
    0xff808080,
};
} // namespace

MainComponent::MainComponent (ModuleAPI* moduleApi, MainComponentHost* windowHost) : RenderComponent (moduleApi), host (windowHost)
{
    std::copy (std::begin (mainPalette), std::end (mainPalette), palette.begin());
}

bool MainComponent::KeyPressed (const juce::KeyPress& key)
{
    if (host != nullptr)
        host->HandleShortcutKey (key);
    // The mask keeps shift, ctrl and alt (1, 2 and 4) and drops other bits such as the mouse
    // buttons. ReleaseHeldKey masks the same way, or its comparison would fail.
    const Keys::KeyPress press { key.getKeyCode(), key.getModifiers().getRawFlags() & 7, (int32_t) key.getTextCharacter() };
    QueueKey (press);
    const std::lock_guard<std::mutex> guard (inputLock);
    heldKey = press;
    return true;
}

bool MainComponent::ReleaseHeldKey (const juce::KeyPress& key)
{
    const int32_t code = key.getKeyCode(), modifiers = key.getModifiers().getRawFlags() & 7;
    const int32_t character = (int32_t) (key.getTextCharacter() & 0xffff);
    // An empty key is refused here, before it is compared with a heldKey that may itself have been
    // cleared.
    if (code == 0 && modifiers == 0)
        return false;
    const std::lock_guard<std::mutex> guard (inputLock);
    const int32_t heldCharacter = heldKey.extra & 0xffff;
    if (heldKey.modifiers != modifiers || heldKey.keyCode != code)
        return false;
    // The character decides only when both sides have one. With "a" held, the same code and
    // modifiers match when the character is 0, but not when it is "b".
    if (character != 0 && heldCharacter != 0 && character != heldCharacter)
        return false;
    heldKey = {};
    return true;
}

Keys::KeyPress MainComponent::GetHeldKey()
{
    const std::lock_guard<std::mutex> guard (inputLock);
    return heldKey;
}

void MainComponent::ShowKeyboard (const std::string& text)
{
    if (host != nullptr)
        host->ShowKeyboard (text);
}

// When there is no text, out is left as it was.
bool MainComponent::TakeTypedText (std::string& out)
{
    juce::String text;
    if (host == nullptr || ! host->ReadTypedText (text))
        return false;
    out = text.toStdString();
    return true;
}

bool MainComponent::RequestScreenshot()
{
    return host != nullptr && host->RequestScreenshot();
}

bool MainComponent::HasRenderedFrame()
{
    return host != nullptr && host->HasRenderedFrame();
}

DisplayInfo* MainComponent::GetWindowMetrics()
{
    return host != nullptr ? host->GetWindowMetrics() : nullptr;
}

float MainComponent::GetScale()
{
    return host != nullptr ? host->GetServerScale() : 1.0f;
}

void MainComponent::MouseMoved (int x, int y)
{
    EditInputMouse ([&] (MouseState& mouse) {
        // During a drag the pointer stays where the press began; the offset says where it is.
        if (mouse.dragging == 0)
        {
            mouse.mx = x;
            mouse.my = y;
        }
    });
}

// justPressed stays set until Update has delivered it to a frame, so a press shorter than a frame
// is still seen. A left press leaves rightButton alone, as the right one may still be held.
void MainComponent::MousePressed (bool rightButton)
{
    EditInputMouse ([&] (MouseState& mouse) {
        mouse.pressed = 1;
        mouse.justPressed = 1;
        if (rightButton)
            mouse.rightButton = 1;
    });
}

// The offset is measured from the press, so it replaces the earlier one instead of adding to it.
// Update works out the step between frames.
void MainComponent::MouseDragged (int dx, int dy)
{
    EditInputMouse ([&] (MouseState& mouse) {
        mouse.dragging = 1;
        mouse.dx = dx;
        mouse.dy = dy;
    });
}

// A release without a drag is a click; after a drag it is a drag's end. dragging stays set until
// Update has handed the final offset to a frame. clicks is set rather than counted, so two
// releases before one frame make a single click.
void MainComponent::MouseReleased (bool rightButton)
{
    EditInputMouse ([&] (MouseState& mouse) {
        if (mouse.dragging == 0)
        {
            mouse.clicks = 1;
            // Must be read before rightButton is cleared below.
            mouse.clickReleaseWasRight = mouse.rightButton != 0;
        }
        else
        {
            mouse.dragRelease = 1;
        }
        mouse.pressed = 0;
        if (rightButton)
            mouse.rightButton = 0;
    });
}

// Movements add up, since several wheel events can arrive between two frames; Update takes the
// sum.
void MainComponent::MouseWheel (float dx, float dy)
{
    EditInputMouse ([&] (MouseState& mouse) {
        mouse.wx += dx;
        mouse.wy += dy;
    });
}

MouseState MainComponent::GetInputMouseState()
{
    const std::lock_guard<std::mutex> guard (inputLock);
    return inputMouse;
}

void MainComponent::Update (int, int, bool rollMouse, bool stable)
{
    if (rollMouse)
    {
        // Held until the end of this block, so no event can slip in between the copy and the
        // resets and be lost.
        const std::lock_guard<std::mutex> guard (inputLock);
        inputMouse.ddx = 0;
        inputMouse.ddy = 0;
        // The step needs two dragging frames in a row; the first frame of a drag gets 0. Offsets
        // of 5 and then 12 give a step of 7.
        if (inputMouse.dragging != 0 && previousMouse.dragging != 0)
        {
            inputMouse.ddx = inputMouse.dx - previousMouse.dx;
            inputMouse.ddy = inputMouse.dy - previousMouse.dy;
        }
        // Keeps the previous frame's wheel movement, so it has to run before frameMouse is
        // overwritten.
        inputMouse.lastwy = frameMouse.wy;
        previousMouse = inputMouse;
        frameMouse = inputMouse;
        const MouseState& taken = frameMouse;

        // The events this frame delivers are consumed; what arrives later waits for the next frame.
        if (taken.dragRelease != 0)
        {
            // mx and my stood still at the press during the drag, so the offset is added now: a
            // press at 200 dragged by 30 leaves the pointer at 230. Without this it would jump
            // back to the press until the next move.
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
        // The new count reaches the views one frame later. The frame that delivers a press reads
        // 0, the next one 1, and the frame that delivers the release still reads the full count
        // before it returns to 0.
        inputMouse.timeHeld = taken.pressed <= 0 || farDrag ? 0 : previousMouse.timeHeld + 1;
        SetIncomingMouse (inputMouse);
    }

    // exchange reads and clears the request in one step, so it is answered once. IsQuitPending is
    // false from here on, even while the save question is still open.
    if (quitAsked.exchange (false) && host != nullptr)
    {
        // Only a rack holds a patch the user may have edited, and only a changed patch is asked about.
        if (dynamic_cast<Rack*> (GetView (0)) != nullptr && api->IsPatchEdited())
        {
            // The callback captures the host and not this component, so the host has to live as
            // long as the question can be answered.
            MainComponentHost* quitter = host;
            OpenView (SaveWarningView::BeforeQuitting (api, this, [quitter] { quitter->QuitProgram(); }));
        }
        else
            host->QuitProgram();
    }

    // A view still waiting in the open queue counts as well, otherwise a second root could be
    // made. When CreateRootView answers null, the next stable frame tries again.
    if (stable && GetViewCount() == 0 && GetOpenQueueCount() == 0)
        if (View* root = CreateRootView (true))
            OpenView (root);
}

// The order of the tests matters: the folder must be writable before the terms are shown, because
// accepting them writes the marker there.
View* MainComponent::CreateRootView (bool waitForIdleQueue)
{
    if (waitForIdleQueue && (host == nullptr || ! host->IsCommandQueueIdle()))
        return nullptr;

    const juce::File folder (ToJuceString (GetAppDataPath (termsFolder)));
    if (! folder.isDirectory() || ! folder.hasWriteAccess())
        return new WriteAccessWarningView (api, this);
    if (EULAView::GetMarkerFile (folder).existsAsFile())
        return new Rack (api, this, api != nullptr && api->IsStandalone());

    // A failed unpack leaves what it wrote; the terms come all the same.
    UnpackFactoryPatches (juce::File (ToJuceString (GetPatchesFolder())));
    return new EULAView (api, this);
}

View* MainComponent::CreateView (int kind, int argument)
{
    SettingsHost* settings = host != nullptr ? host->GetSettingsHost() : nullptr;
    switch (kind)
    {
        case 1: return settings != nullptr ? new PreferencesView (api, this, settings) : nullptr;
        case 3: return CreatePluginView (argument);
        case 4:
            return settings != nullptr ? new AudioDevicesView (api, this, settings, settings->GetDedicatedInputDeviceName().isNotEmpty())
                                       : nullptr;
        default: return nullptr;
    }
}

void MainComponent::OpenViewOfKind (int32_t kind, int32_t argument)
{
    OpenView (CreateView (kind, argument));
}

// Each lookup passes a null on to the next, so the single test of processor covers a missing host,
// player or manager, a slot of 0 or below and an empty slot. The shared pointer keeps the
// processor alive while the raw pointers from the casts are in use.
View* MainComponent::CreatePluginView (int slot)
{
    OstinelPlayer* player = host != nullptr ? host->GetPlayer() : nullptr;
    PluginManager* manager = player != nullptr && slot > 0 ? player->GetPluginManager (slot) : nullptr;
    std::shared_ptr<VSTHostProcessor> processor = manager != nullptr ? manager->GetProcessor() : nullptr;
    if (processor == nullptr)
        return nullptr;
    // Module hosts draw their own face, when they let one be opened; anything else gets knobs, and so
    // does a hosted plug-in whose slot holds no module to draw its face (no plug-in module maker).
    auto* external = dynamic_cast<ExternalVSTProcessor*> (processor.get());
    // An external processor that does have a module goes on to the next test.
    if (external != nullptr && external->GetModule() == nullptr)
        return new GenericPluginView (api, std::move (processor), slot);
    // A scripted processor that refuses to open its view gives null; it does not fall back to
    // knobs.
    if (auto* scripted = dynamic_cast<ScriptedProcessor*> (processor.get()))
        return scripted->OpensModuleView (false) ? new QuillmarPluginView (api, this, std::move (processor), slot) : nullptr;
    return new GenericPluginView (api, std::move (processor), slot);
}

// The parameter hides the member api, so the selector works on the caller's ModuleAPI.
void MainComponent::OpenPluginSelector (ModuleAPI& api, PatchGraphNode* group, int childIndex)
{
    OpenView (new HeaderPluginSelectorView (&api, group, childIndex));
}

Canvas2::Style& MainComponent::GetStyle()
{
    return api != nullptr ? api->GetStyle() : RenderComponent::GetStyle();
}

// Writes through the reference, so the style lands in the ModuleAPI when there is one and in the
// base class otherwise.
void MainComponent::SetStyle (const Canvas2::Style& style)
{
    GetStyle() = style;
}

std::vector<Sprite>& MainComponent::FrameView (const Sprite& area, View* view, const KeyState& keys)
{
    // Cleared before the view is framed, so a focus set while framing is kept.
    if (api != nullptr)
        api->SetFocusParameter (0, -1);
    idle = 0;
    // The view's records are still read after CloseView, so closing must not destroy the view
    // before this method returns.
    if (! view->Frame (area, Sprite(), frameMouse, keys))
        CloseView (view);
    if (host != nullptr)
        if (auto* player = host->GetPlayer())
            player->PublishModulations();
    return view->GetDrawRecords();
}
} // namespace strumvex
