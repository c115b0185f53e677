/*
 * Draws the root screen of a patch once per frame and answers its keys. _Draw either runs one
 * deferred action and stops, or lays down light and background, reports the audio status, handles
 * the patch stepper or an alert, and then lets a sub-view draw. The sub-view is built on the first
 * frame that needs it and stays for the life of the rack, so switching views means closing the
 * rack. Key runs at the end of _Draw and can leave an action for the next frame. The main
 * component may be null, and the code that uses it checks for that.
 */
#include "screens/rack/Rack.h"

#include "screens/MainComponent.h"
#include "screens/patches/DownloadPluginWarningView.h"
#include "screens/patches/PatchSelectorView.h"
#include "screens/patches/PatchStepperView.h"
#include "screens/patches/WarningView.h"
#include "screens/rack/GraphView.h"
#include "screens/rack/ModulesView.h"

#include <algorithm>

namespace strumvex
{
namespace
{
constexpr float faceScale = 0.85f;

// A rate of 0 also fails here, so StatusText must test for 0 first where it wants a different
// message.
bool supportedRate (int32_t rate)
{
    return rate == 44100 || rate == 48000 || rate == 88200 || rate == 96000;
}
} // namespace

Rack::Rack (ModuleAPI* api, MainComponent* mainComponent, bool isStandalone)
    : View (api, 0), main (mainComponent), standalone (isStandalone)
{
    // The single layer is painted once here; _Draw only changes the texture's size.
    background = GetAPI()->CreateTexture (1);
    if (background != nullptr)
        background->GetLayer (0).ColorRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, ColorGrey (0.05f));
    if (main != nullptr)
    {
        // The page slides only by a right-button drag, 't' or the back strip: a click on the rows
        // (or one that opened a screen above them) must not nudge it to the other end.
        main->scroller1.nudgeUponClick = false;
        main->scroller1.SetLimits (0.0, 1.0);
        main->scroller1.SetPosition (0.0);
    }
}

Rack::~Rack()
{
    // The action captures this rack, so it is dropped first; the sub-view then goes while the
    // rack's other members still exist.
    pendingAction = nullptr;
    subView.reset();
}

// The first failing test decides the text, so the order of the tests is the order of importance.
// Both branches end with an empty string when nothing failed.
std::string Rack::StatusText (bool standalone, int32_t rate, int32_t hostBlock, int32_t latency, int32_t spread)
{
    const std::string block = std::to_string (hostBlock);
    if (standalone)
    {
        if (rate == 0)
            return "Error: Not receiving any audio from the audio interface...";
        if (! supportedRate (rate))
            return "Error: Your interface runs an unsupported samplerate (" + std::to_string (rate) + " Hz).";
        if (hostBlock == 0)
            return "Error: Your audio interface isn't running...";
        if (hostBlock > 256)
            return "Error: Buffer size is too high for real time usage (" + block + "). Setup your audio interface in preferences.";
        if (latency != 0)
            return "Error: Your audio interface runs at a unsupported buffer size. (" + block + "). Setup your audio interface in preferences.";
        // The spread covers 100 samples, which have 99 gaps between them. Exactly one block per
        // frame gives 99 and is reported; the counter must advance by at least 100 over the window
        // to pass.
        if (spread < spreadWindow)
            return "Error: Your audio system has hickups. Check your DPC latency for better performance.";
        return {};
    }
    if (! supportedRate (rate))
        return "Error: Your DAW runs an unsupported samplerate (" + std::to_string (rate) + " Hz).";
    if (hostBlock > 256)
        return "Error: Your DAW runs with too much latency (" + block + "). Setup your DAW to run at small buffer sizes (128).";
    if (latency != 0)
        return "Error: Your DAW runs at a variable buffer size and causes latency (" + std::to_string (latency)
               + "). Set your DAW to run fixed buffers (128).";
    // Tested after the latency here, so a stopped host with a latency estimate gets the latency
    // text.
    if (hostBlock == 0)
        return "Your DAW isn't sending audio into Strumvex. Enable the guitar input for the track or press play in the DAW.";
    if (spread < spreadWindow)
        return "Error: Your DAW runs at large buffer sizes and causes latency (" + block + "). Change audio settings in the DAW.";
    return {};
}

// Call this once per drawn frame. Each call stores a sample in the ring, so a second call in the
// same frame would add a near-equal counter and shrink the spread that StatusText judges.
std::string Rack::statusText()
{
    ModuleAPI& own = *GetAPI();
    int32_t rate = 0, engineBlock = 0;
    if (! own.GetAudioSettings (rate, engineBlock) && own.IsStandalone())
        rate = 0;
    int32_t hostBlock = 0, estimate = 0;
    own.GetHostBlockInfo (hostBlock, estimate);
    // Estimates under 128 count as no latency: 127 becomes 0, while 128 is kept and reported.
    const int32_t latency = estimate >= 128 ? estimate : 0;

    ringIndex = (ringIndex + 1) % ringSize;
    blockCounterRing[(size_t) ringIndex] = own.GetTransport().blockCounter;
    int32_t low = blockCounterRing[(size_t) ringIndex], high = low;
    for (int i = 1; i < spreadWindow; ++i)
    {
        // Adding ringSize keeps the index from going negative: with ringIndex 5 and i 10 it reads
        // slot 115. The loop visits the 99 samples before the newest one, not all 120 slots.
        const int32_t v = blockCounterRing[(size_t) ((ringIndex - i + ringSize) % ringSize)];
        low = std::min (low, v);
        high = std::max (high, v);
    }
    return StatusText (standalone, rate, hostBlock, latency, high - low);
}

bool Rack::warningOpen()
{
    // The cast also matches classes derived from WarningView, and an empty slot gives null, which
    // counts as not open.
    return main != nullptr && dynamic_cast<WarningView*> (main->GetView (1)) != nullptr;
}

void Rack::takeAlert()
{
    ModuleAPI& own = *GetAPI();
    // An alert that arrives while a warning is open waits for it to close.
    if (warningOpen())
        return;
    const std::string alert = own.TakeAlert();
    if (alert.empty() || main == nullptr)
        return;
    if (alert.find ("graphics memory") != std::string::npos)
    {
        const CurrentPatchRecord* patch = own.GetCurrentPatchRecord();
        const int32_t rows = patch != nullptr ? patch->rows : 0;
        // Rows go up by one per alert, from 1 to 4 at the most. At 4 rows, or without a patch
        // record, the alert ends here without a dialog.
        if (rows >= 1 && rows <= 3)
        {
            own.SetRows (rows + 1);
            main->CloseAllViews();
        }
        return;
    }
    View* dialog = nullptr;
    // The search is case-sensitive and the first matching name picks the dialog; other alerts get
    // the plain one.
    if (alert.find ("Surge XT") != std::string::npos)
        dialog = new DownloadPluginWarningView (&own, main, alert, DownloadPages::surgeDescription, DownloadPages::surgeButton,
                                                DownloadPages::Address (&own, DownloadPages::surgeAddressKey, DownloadPages::surgeAddress));
    else if (alert.find ("RUVO") != std::string::npos)
        dialog = new RUVOWarningView (&own, main, alert);
    else if (alert.find ("Podolski") != std::string::npos)
        dialog = new DownloadPluginWarningView (&own, main, alert, DownloadPages::podolskiDescription, DownloadPages::podolskiButton,
                                                DownloadPages::Address (&own, DownloadPages::podolskiAddressKey, DownloadPages::podolskiAddress));
    else
        dialog = new WarningView (&own, main, alert);
    main->OpenView (dialog);
}

bool Rack::_Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys)
{
    // 1. A pending action runs alone in its frame.
    if (pendingAction)
    {
        // Moved into a local so that the function object outlives the call even if the action
        // replaces pendingAction or closes this rack. No member is touched after the call.
        auto action = std::move (pendingAction);
        pendingAction = nullptr;
        action();
        return true;
    }
    ModuleAPI& own = *GetAPI();

    // 2. Light, 3. background.
    Sprite light = own.GetWindowSprite();
    light.kind = 4;
    light.x = 0.5f;
    light.y = 3.0f;
    light.ww = 0.5f;
    light.hh = 1.0f;
    own.AddTintedRecord (light);
    Sprite back = area;
    back.texture = background;
    if (background != nullptr)
        background->SetSize (back.ww, back.hh);
    own.AddTintedRecord (back);

    // 4. Status of the audio path. The standalone program's status leads to the audio devices
    // screen: a click on it opens that screen, and the click goes no further.
    const std::string status = statusText();
    // A copy, because the incoming mouse state is const and only the sub-view should see the click
    // muted.
    MouseState subMouse = mouse;
    if (! status.empty())
    {
        own.SetInfoText (standalone ? status + audioDevicesLead : status, true);
        if (standalone && main != nullptr && ! main->showGraph && mouse.Click()
            && mouse.Over (ModulesView::InfoBar (area, main->GetStyle().rows)))
        {
            main->OpenViewOfKind (4, 0);
            subMouse.mute = true;
        }
    }

    // 5. The patch stepper holds alerts back while a step is pending.
    if (own.IsPatchStepperEnabled() != 0)
    {
        // Without this check a new stepper would be opened on every frame while the step is
        // pending.
        if (main != nullptr && dynamic_cast<PatchStepperView*> (main->GetView (1)) == nullptr)
            main->OpenView (new PatchStepperView (&own));
    }
    else
        takeAlert();

    // 6. The atlas: logged when it fills up, not every frame while it stays full.
    const bool atlasFull = main != nullptr && main->IsAtlasFull (0);
    if (atlasFull && ! atlasWasFull)
        own.Log (atlasFullLine, true);
    atlasWasFull = atlasFull;

    // 7, 8. The sub-view.
    if (subView == nullptr)
    {
        if (main != nullptr && main->showGraph)
            subView = std::make_unique<GraphView> (&own, main, false, faceScale);
        else
            subView = std::make_unique<ModulesView> (&own, main, false, faceScale);
    }
    // When the sub-view returns false, its records are not passed on and this frame's keys are not
    // handled by the rack.
    if (! subView->Frame (area, Sprite(), subMouse, keys))
        return false;
    for (const Sprite& r : subView->GetDrawRecords())
        own.AddDrawRecord (r);
    for (const WidgetRecord& w : subView->GetAPI()->GetWidgetRecords())
        own.AddWidgetRecord (w);

    // 9. Keys.
    for (const auto& key : keys.presses)
        Key (key);
    return true;
}

bool Rack::Key (const Keys::KeyPress& key)
{
    const int32_t character = key.extra & 0xffff;
    const int32_t keyboardModifiers = key.modifiers & 7;
    if (character == 'r')
    {
        if (main != nullptr)
            main->CloseView (this);
        return true;
    }
    // While an action is already waiting, a further 'p' is not used and does not replace it.
    if (character == 'p' && ! pendingAction)
    {
        pendingAction = [this] {
            if (main != nullptr)
                main->OpenView (main->CreateView (1, 0));
        };
        return true;
    }
    // Return and Backspace need every modifier bit clear, while Tab looks only at the low three: a
    // value of 8 stops Return but lets Tab through.
    if (key.keyCode == 13 && key.modifiers == 0)
    {
        if (main != nullptr)
            main->OpenView (new PatchSelectorView (GetAPI(), this, main));
        return true;
    }
    if (key.keyCode == 8 && key.modifiers == 0)
    {
        int32_t host = 0, parameter = -1;
        // Only a successful query with an index of 0 or more disconnects; the key counts as used
        // either way.
        if (GetAPI()->GetFocusParameter (host, parameter) && parameter >= 0)
            GetAPI()->Disconnect (host, parameter, 0);
        return true;
    }
    if (key.keyCode == 9 && keyboardModifiers == 0)
    {
        if (main != nullptr)
        {
            // The flag must flip before the close, so that the next rack reads the new value when
            // it builds its sub-view.
            main->showGraph = ! main->showGraph;
            main->CloseView (this);
        }
        return true;
    }
    return false;
}
} // namespace strumvex
