#pragma once
// The plug-ins and folders screen: scans for external plug-ins (standalone program only), shows how
// many were found and opens their browser, switches the optional features (preferences), and keeps
// the resource folders (sample banks, amp models, impulse responses, backing tracks, tunings). The
// folders are preferences at once; APPLY runs the resource discovery over them and, once that run has
// ended, writes them to "directories.txt" of the "Preferences" folder, which the program reads at
// start, and closes the screen.
//
// Threads: built and drawn on the render thread; everything slow is queued as a command of the
// interface (the scans, the folder chooser) or asked of the discovery worker, and polled per frame.
#include "modules/framework/hosting/OstinelModule.h"
#include "ui/View.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace strumvex
{
class RenderComponentInterface;
class SettingsHost;

class DirectoriesView : public View
{
public:
    static constexpr const char* directoriesFile = "directories.txt";
    static constexpr const char* moduleListAddress = "https://www.strumvex.com/modules";
    static constexpr const char* downloadsAddress = "https://www.strumvex.com/downloads";
    // The folder keys in the order of the file.
    static constexpr std::array<const char*, 7> directoryKeys { "vsts", "samplebanks", "neuralampmodels", "cabinets", "reverbs", "backingtracks", "tunings" };

    DirectoriesView (ModuleAPI* api, RenderComponentInterface* loop, SettingsHost* host);
    ~DirectoriesView() override;

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

    // Appends the file's line of one key when its preference holds a folder.
    void AppendDirectoryLine (std::string& text, const std::string& key);
    // The whole settings text of "directories.txt" (without the final NUL).
    std::string DirectoriesText();
    // Counts the scan results in the plug-ins folder and redraws the count text.
    void RefreshPluginCount();
    std::string GetPluginCountText() const { return countText; }
    bool IsApplying() const { return applying; }

    // The plug-in browser that "SHOW DETAILS" opens; none until one is set (then nothing opens).
    using BrowserMaker = std::function<View*(ModuleAPI* api, RenderComponentInterface* loop)>;
    static void SetPluginBrowserMaker (BrowserMaker maker);

    // A two-item wheel of a feature switch kept as a preference.
    class FeatureSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        FeatureSelector (DirectoriesView& owner, const char* key, const char* off, const char* on);
        int GetNumItems() override { return 2; }
        std::string GetItemName (int i) override;
        const char* const key;

    protected:
        DirectoriesView& view;
        const char* const texts[2];
    };
    class AudioEffectsSelector;
    class ExperimentalSelector;
    class TessalineSelector;
    class NetworkingSelector;

    enum FeatureId
    {
        audioEffects,
        experimental,
        tessaline,
        networking,
        featureCount
    };
    FeatureSelector& GetFeature (FeatureId id) { return *features[(size_t) id]; }

private:
    void drawFolderRow (const Sprite& box, const MouseState& mouse, float y, size_t row, bool redrawPath);
    bool button (const Sprite& sprite, Texture* texture, const MouseState& mouse);
    void drawBand (Texture* texture, const std::string& text, float grey);

    ModuleAPI* hostApi; // what the views this one opens are made on (outlives this view)
    RenderComponentInterface* loop;
    SettingsHost* host;
    const bool standalone;

    Texture* background;
    Texture* info;
    Texture* scanDefault;
    Texture* scanCustom;
    Texture* clear;
    Texture* showDetails;
    Texture* count;
    std::array<Texture*, 6> rowLabels {};
    Texture* progress;
    std::array<Texture*, 6> paths {};
    std::array<Texture*, featureCount> faces {};
    Texture* moduleListLink;
    Texture* addOnLink;
    Texture* apply;
    std::array<std::unique_ptr<FeatureSelector>, featureCount> features;

    bool wasIdle = true;
    std::string scanName;
    std::string countText;
    bool addOnInstalled = false;
    bool applying = false;
    int64_t discoveryTicket = 0;
};
} // namespace strumvex
