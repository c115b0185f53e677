#pragma once
// Warnings that recommend an outside package and offer its web page: a message, a description and
// one wide button that opens the page in the default browser. Any click closes them, on the button
// or not. RUVOWarningView recommends the guitar effects package RUVO. Render thread only.
#include "screens/patches/WarningView.h"

#include <functional>
#include <string>

namespace strumvex
{
// Hands a web address to the system's browser; tests give their own.
using WebPageLauncher = std::function<void (const std::string& address)>;

// The default launcher: the address goes to the default browser unchanged. The warnings hand it only
// addresses that MotherModuleAPI::IsOpenableURL accepts.
void LaunchInDefaultBrowser (const std::string& address);

// The pages and texts these warnings offer; the rack passes the synthesizer ones. Each page's address
// is a preference (its key below); without one the standard address is used.
namespace DownloadPages
{
inline constexpr const char* surgeAddressKey = "surge download page";
inline constexpr const char* podolskiAddressKey = "podolski download page";
inline constexpr const char* ruvoAddressKey = "ruvo download page";
inline constexpr const char* surgeAddress = "https://surge-synthesizer.github.io/downloads";
inline constexpr const char* surgeDescription = "Surge XT is an awesome open-source synthesizer.";
inline constexpr const char* surgeButton = "DOWNLOAD SURGE XT";
inline constexpr const char* podolskiAddress = "https://u-he.com/products/podolski/";
inline constexpr const char* podolskiDescription = "Podolski a free lightweight synth by U-he.";
inline constexpr const char* podolskiButton = "DOWNLOAD PODOLSKI";
inline constexpr const char* ruvoMaker = "the RUVO developers";
// The package has no page of its own that we vouch for: our downloads page points on to it.
inline constexpr const char* ruvoAddress = "https://www.strumvex.com/downloads";
inline constexpr const char* ruvoButton = "DOWNLOAD RUVO";

// The preference under key, or standard when it is empty (or there is no module API).
std::string Address (ModuleAPI* api, const char* key, const char* standard);
} // namespace DownloadPages

class DownloadPluginWarningView : public WarningView
{
public:
    DownloadPluginWarningView (ModuleAPI* api, RenderComponentInterface* loop, std::string message,
                               const std::string& description, const std::string& buttonLabel, std::string address,
                               WebPageLauncher launcher = LaunchInDefaultBrowser);

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

    const std::string& GetAddress() const { return address; }

private:
    std::string address;
    WebPageLauncher launcher;
};

class RUVOWarningView : public DownloadPluginWarningView
{
public:
    RUVOWarningView (ModuleAPI* api, RenderComponentInterface* loop, std::string message,
                     WebPageLauncher launcher = LaunchInDefaultBrowser);

    // "RUVO is an awesome open-source guitar effects package by <maker>."
    static std::string Description();
};
} // namespace strumvex
