/*
 * Adds a description and a web address to the general warning view. The constructor has the lines
 * written once; each frame then draws the light, the panel, the lines and the button in that
 * order. A click on the button checks the address before it goes to the launcher, which is a
 * parameter so that another function can take the browser's place.
 */
#include "screens/patches/DownloadPluginWarningView.h"

#include "modules/framework/api/MotherModuleAPI.h"
#include "screens/WriteAccessWarningView.h"
#include "settings/TextConversion.h"

#include <juce_core/juce_core.h>

namespace strumvex
{
void LaunchInDefaultBrowser (const std::string& address)
{
    juce::URL (ToJuceString (address)).launchInDefaultBrowser();
}

DownloadPluginWarningView::DownloadPluginWarningView (ModuleAPI* api, RenderComponentInterface* renderLoop, std::string text,
                                                      const std::string& description, const std::string& buttonLabel, std::string webAddress,
                                                      WebPageLauncher launch)
    : WarningView (api, renderLoop, std::move (text), buttonLabel.c_str()), address (std::move (webAddress)), launcher (std::move (launch))
{
    // By now text has been moved into the base class, so the body works with the inherited message
    // and must not read text.
    writeLines (message, description, {}, 3);
}

bool DownloadPluginWarningView::_Draw (const Sprite& area, const MouseState& mouse, const KeyState&)
{
    AddPointerLight (*GetAPI(), mouse, 0.5f, 0.5f);
    DrawTexture (area, panel);
    const Sprite box = area.FitAspect (2.5f);
    drawLines (box);
    if (drawButton (box.At (0.3f, 0.8f, 0.4f, 0.1f), button, mouse))
    {
        // The address may come from the preferences: only a plain web address reaches the browser.
        if (! MotherModuleAPI::IsOpenableURL (address))
            GetAPI()->Log (MotherModuleAPI::kNotOpenedText, true);
        else if (launcher != nullptr)
            launcher (address);
        // Closes whether the page was opened, refused or had no launcher.
        return false;
    }
    return ! mouse.Click();
}

// The address is looked up while the base's arguments are being built, before any part of this
// object exists, so it may use only the api pointer and static functions.
RUVOWarningView::RUVOWarningView (ModuleAPI* api, RenderComponentInterface* renderLoop, std::string text, WebPageLauncher launch)
    : DownloadPluginWarningView (api, renderLoop, std::move (text), Description(), DownloadPages::ruvoButton,
                                 DownloadPages::Address (api, DownloadPages::ruvoAddressKey, DownloadPages::ruvoAddress),
                                 std::move (launch))
{
}

std::string RUVOWarningView::Description()
{
    // The first piece is made a std::string because two plain character pointers cannot be joined
    // with +.
    return std::string ("RUVO is an awesome open-source guitar effects package by ") + DownloadPages::ruvoMaker + ".";
}
std::string DownloadPages::Address (ModuleAPI* api, const char* key, const char* standard)
{
    std::string address = api != nullptr ? api->GetPreference (key) : std::string();
    return address.empty() ? std::string (standard) : address;
}
} // namespace strumvex
