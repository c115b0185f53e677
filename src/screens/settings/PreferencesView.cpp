/*
 * Shows six menu buttons and acts on a click. For each row _Draw does the layout, the hit test and
 * the action in one pass, and its answer says whether the menu stays open. The screens are made on
 * hostApi and handed to the loop, while the menu's own textures come from the view's API.
 */
#include "screens/settings/PreferencesView.h"

#include "modules/framework/api/RenderComponentInterface.h"
#include "screens/WriteAccessWarningView.h"
#include "screens/settings/AudioDevicesView.h"
#include "screens/settings/ConsoleView.h"
#include "screens/settings/DirectoriesView.h"
#include "screens/settings/GraphicsSettingsView.h"
#include "screens/settings/ProductSelectorView.h"
#include "screens/settings/SettingsHost.h"
#include "settings/AppDataFolder.h"

namespace strumvex
{
namespace
{
// Top to bottom.
constexpr std::array<const char*, 6> buttonTexts { "SELECT TRACKER", "AUDIO DEVICES", "PLUGINS", "GRAPHICS & UI", "DATA FOLDER", "LOG / TROUBLESHOOT" };
} // namespace

PreferencesView::PreferencesView (ModuleAPI* api, RenderComponentInterface* renderLoop, SettingsHost* settingsHost)
    : View (api, 1), hostApi (api), loop (renderLoop), host (settingsHost)
{
    ModuleAPI& own = *GetAPI();
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i] = own.CreateButtonTexture (buttonTexts[i]);
    backdrop = CreateBackdrop (own);
}

// An area of 2600 by 1000 is fitted to 1300 by 1000 and then halved to 650 by 500.
Sprite PreferencesView::MenuBox (const Sprite& area)
{
    return area.FitAspect (1.3f).Scale (0.5f);
}

bool PreferencesView::_Draw (const Sprite& area, const MouseState& mouse, const KeyState&)
{
    ModuleAPI& api = *GetAPI();
    AddPointerLight (api, mouse, 0.25f, 0.1f);
    DrawTexture (area, backdrop);

    const Sprite menu = MenuBox (area);
    SetColor (Color (0xff205d20));
    const bool click = mouse.Click();
    for (int row = 0; row < (int) buttons.size(); ++row)
    {
        // The 6 must match the number of buttons, and the order of buttonTexts must match the
        // cases below.
        Sprite button = menu.Row ((float) row, 6.0f).Scale (0.98f);
        const bool over = mouse.Over (button);
        button.meter = over ? 1.0f : 0.0f;
        DrawTexture (button, buttons[(size_t) row]);
        // Without a loop no row acts, not even the folder one, which needs only the host.
        if (! (over && click) || loop == nullptr)
            continue;
        switch (row)
        {
            case 0: loop->OpenView (new ProductSelectorView (hostApi, loop)); break;
            case 1:
                // Without a settings host the click does nothing.
                if (host != nullptr)
                    loop->OpenView (new AudioDevicesView (hostApi, loop, host, host->GetDedicatedInputDeviceName().isNotEmpty()));
                break;
            case 2:
                if (host != nullptr)
                    loop->OpenView (new DirectoriesView (hostApi, loop, host));
                break;
            case 3: loop->OpenView (new GraphicsSettingsView (hostApi, loop)); break;
            case 4:
                if (host != nullptr)
                    host->ShowInFileBrowser (GetAppDataFolderFile ({}).getChildFile ("Patches"));
                break;
            default: loop->OpenView (new ConsoleView (hostApi, consoleLines)); break;
        }
    }
    // Only a click outside the whole box answers false; one in the narrow gaps between buttons
    // keeps the menu open.
    return ! (click && ! mouse.Over (menu));
}
} // namespace strumvex
