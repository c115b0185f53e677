/*
 * The screen is drawn and operated in one pass per frame: each button or wheel is painted and its
 * click handled at the same spot, while slow work is queued on the host and its state polled in
 * later frames. Preferences are the shared state: wheels and folder rows read them back instead of
 * keeping copies, and the directories text is built from them. APPLY takes a discovery ticket, and
 * the frame that finds this ticket done writes the file and closes the screen. The plug-in count
 * is taken from files on disk, once at construction and again whenever the host's command queue
 * runs empty.
 */
#include "screens/settings/DirectoriesView.h"

#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/framework/hosting/ScanResults.h"
#include "screens/settings/PreferencesFile.h"
#include "screens/settings/SettingsHost.h"

namespace strumvex
{
namespace
{
// clang-format off
constexpr const char* standaloneInfo
    = "Below you can scan your system for VST plugins. In addition it can load several other types of external resources as well";
constexpr const char* pluginInfo
    = "Please use the STRUMVEX standalone application to scan for plugins. The standalone settings will also apply in the plugin.";
// clang-format on

struct FolderRow
{
    // Serves both as the preference that holds the folder and as the argument of the folder
    // chooser.
    const char* key;
    const char* label;
};
// The position in this table also indexes rowLabels and paths, so its size must match those
// arrays. "vsts" has no row here because the custom scan button passes that key itself.
constexpr std::array<FolderRow, 6> folderRows { {
    { "samplebanks", "SAMPLEBANKS (SFZ FILES)" },
    { "neuralampmodels", "NEURAL AMP MODELS (NAM FILES)" },
    { "cabinets", "CABINET IRs (WAV FILES)" },
    { "reverbs", "REVERB IRs (WAV FILES)" },
    { "backingtracks", "BACKING TRACKS (AUDIO FILES)" },
    { "tunings", "TUNINGS (SCL/KBM FILES)" },
} };

// A function-local static is built on first use, so a maker can be set even during static
// initialisation of another source file.
DirectoriesView::BrowserMaker& browserMaker()
{
    static DirectoriesView::BrowserMaker maker;
    return maker;
}
} // namespace

// One maker serves all instances of the screen; setting an empty one makes SHOW DETAILS do nothing
// again.
void DirectoriesView::SetPluginBrowserMaker (BrowserMaker maker)
{
    browserMaker() = std::move (maker);
}

// Item 0 is the off text and item 1 the on text; the DoAction and SelectedIndex of the subclasses
// rely on that order.
DirectoriesView::FeatureSelector::FeatureSelector (DirectoriesView& owner, const char* preferenceKey, const char* off, const char* on)
    : key (preferenceKey), view (owner), texts { off, on }
{
}

// An index outside the two items yields "?" instead of reading past the array.
std::string DirectoriesView::FeatureSelector::GetItemName (int i)
{
    return i == 0 || i == 1 ? texts[i] : "?";
}

// On unless switched off.
class DirectoriesView::AudioEffectsSelector : public FeatureSelector
{
public:
    explicit AudioEffectsSelector (DirectoriesView& owner)
        : FeatureSelector (owner, "show audio effects", "INSTRUMENTS AND AUDIO FX DISABLED", "INSTRUMENTS AND AUDIO FX ENABLED") {}
    // Switching on stores an empty value rather than "enabled", so the default and an explicit on
    // are the same state.
    void DoAction (int index) override { view.host->SetPreference (key, index == 0 ? "disabled" : ""); }
    int SelectedIndex() override { return view.GetAPI()->GetPreference (key) == "disabled" ? 0 : 1; }
};

// Off unless switched on.
class DirectoriesView::ExperimentalSelector : public FeatureSelector
{
public:
    explicit ExperimentalSelector (DirectoriesView& owner)
        : FeatureSelector (owner, "show experimental", "EXPERIMENTAL MODULES DISABLED", "EXPERIMENTAL MODULES ENABLED") {}
    void DoAction (int index) override { view.host->SetPreference (key, index == 1 ? "enabled" : ""); }
    int SelectedIndex() override { return view.GetAPI()->GetPreference (key) == "enabled" ? 1 : 0; }
};

// An unset preference counts as enabled here, as with the audio effects; just the exact value
// "disabled" turns it off.
class DirectoriesView::TessalineSelector : public FeatureSelector
{
public:
    explicit TessalineSelector (DirectoriesView& owner) : FeatureSelector (owner, "show tessaline", "TESSALINE DISABLED", "TESSALINE ENABLED") {}
    void DoAction (int index) override { view.host->SetPreference (key, index == 0 ? "disabled" : ""); }
    int SelectedIndex() override { return view.GetAPI()->GetPreference (key) == "disabled" ? 0 : 1; }
};

// Off while unset, yet any value other than "disabled" counts as on. A stored "1" would therefore
// show networking as enabled, whereas the experimental switch accepts nothing but "enabled".
class DirectoriesView::NetworkingSelector : public FeatureSelector
{
public:
    explicit NetworkingSelector (DirectoriesView& owner) : FeatureSelector (owner, "networking", "NETWORKING DISABLED", "NETWORKING ENABLED") {}
    void DoAction (int index) override { view.host->SetPreference (key, index == 0 ? "" : "enabled"); }
    int SelectedIndex() override
    {
        const std::string value = view.GetAPI()->GetPreference (key);
        return ! value.empty() && value != "disabled" ? 1 : 0;
    }
};

// The host's API is kept apart from the view's own: textures are made on GetAPI(), while hostApi
// is handed on to the browser view.
DirectoriesView::DirectoriesView (ModuleAPI* api, RenderComponentInterface* renderLoop, SettingsHost* settingsHost)
    : View (api, 1), hostApi (api), loop (renderLoop), host (settingsHost), standalone (GetAPI()->IsStandalone())
{
    ModuleAPI& own = *GetAPI();
    background = own.CreateTexture (1);
    info = own.CreateTexture (1);
    scanDefault = own.CreateButtonTexture ("SCAN DEFAULT LOCATIONS");
    scanCustom = own.CreateButtonTexture ("SCAN CUSTOM FOLDER");
    clear = own.CreateButtonTexture ("CLEAR");
    showDetails = own.CreateButtonTexture ("SHOW DETAILS");
    count = own.CreateTexture (1);
    for (size_t i = 0; i < folderRows.size(); ++i)
        rowLabels[i] = own.CreateButtonTexture (folderRows[i].label);
    progress = own.CreateTexture (1);
    for (auto& path : paths)
        path = own.CreateTexture (1);
    for (auto& face : faces)
        face = own.CreateTexture (1);
    moduleListLink = own.CreateTexture (1);
    addOnLink = own.CreateTexture (1);
    apply = own.CreateButtonTexture ("APPLY");

    features[audioEffects] = std::make_unique<AudioEffectsSelector> (*this);
    features[experimental] = std::make_unique<ExperimentalSelector> (*this);
    features[tessaline] = std::make_unique<TessalineSelector> (*this);
    features[networking] = std::make_unique<NetworkingSelector> (*this);

    const Canvas2::Style& style = own.GetStyle();
    PluginListEntry addOn;
    // Looked up once per opening. The result picks the label here and later decides whether a
    // click on it opens the download page.
    addOnInstalled = own.FindPlugin ("Tessaline", addOn);
    if (addOnInstalled)
        addOnLink->DrawText ("Tessaline plugin installed! (experimental add-ons)", { 0.0f, 0.0f, 1.0f, 1.0f }, 0.7f, 3, 1);
    else
        addOnLink->DrawButton ("Tessaline plugin not installed, click to download", false, style, 3, 1);
    moduleListLink->DrawButton ("List of modules available / beta status information.", false, style, 3, 1);

    background->GetLayer (0).ColorRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color (0xd0000000));
    info->GetLayer (0).ColorRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color (0xd0000000));
    info->DrawText (standalone ? standaloneInfo : pluginInfo, { 0.0f, 0.0f, 1.0f, 1.0f }, 0.7f, 3, 1);
    // Has to come after the count texture is created, since it draws into it.
    RefreshPluginCount();
}

DirectoriesView::~DirectoriesView() = default;

// Repaints the whole band, so a shorter text leaves no remains of a longer one; an empty text
// leaves just the dark strip.
void DirectoriesView::drawBand (Texture* texture, const std::string& text, float grey)
{
    texture->Clear();
    texture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.1f);
    if (! text.empty())
        texture->DrawText (text, { 0.0f, 0.1f, 1.0f, 0.8f }, grey, 3, 1);
}

void DirectoriesView::RefreshPluginCount()
{
    const juce::File folder = GetPluginsFolder();
    // One of the text files is the screening list, not a plug-in.
    const int files = folder.isDirectory() ? folder.getNumberOfChildFiles (juce::File::findFiles, "*.txt") : 0;
    // Five text files give "Found 4 VSTs". The lower bound of 0 covers a missing or empty folder,
    // which would otherwise give -1.
    countText = "Found " + std::to_string (std::max (0, files - 1)) + " VSTs";
    drawBand (count, countText, 1.0f);
}

void DirectoriesView::AppendDirectoryLine (std::string& text, const std::string& key)
{
    const std::string value = host->GetPreference (key);
    // A quote would end the value early in the file; such folders are never stored, and one that got
    // in some other way is left out rather than written broken.
    if (value.empty() || value.find ('"') != std::string::npos)
        return;
    // The line break leads the entry, so a skipped key leaves no blank line. A "cabinets"
    // preference of /audio/irs adds a new line reading cabinets : "/audio/irs", indented by three
    // spaces.
    text += "\n   " + key + " : \"" + value + "\"";
}

// With no folder set, the result is still a complete block with nothing between its braces.
std::string DirectoriesView::DirectoriesText()
{
    std::string text = "directories : Directories\n{";
    for (const char* key : directoryKeys)
        AppendDirectoryLine (text, key);
    return text + "\n}\n";
}

// Draws and tests in one call, so a button exists just in the frames that call this. The hover
// state goes into a copy of the sprite, leaving the caller's unchanged.
bool DirectoriesView::button (const Sprite& sprite, Texture* texture, const MouseState& mouse)
{
    Sprite shown = sprite;
    shown.meter = mouse.Over (sprite) ? 1.0f : 0.0f;
    DrawTexture (shown, texture);
    return mouse.Click() && mouse.Over (sprite);
}

void DirectoriesView::drawFolderRow (const Sprite& box, const MouseState& mouse, float y, size_t row, bool redrawPath)
{
    if (button (box.At (0.1f, y, 0.22f, 0.05f), rowLabels[row], mouse))
        host->QueueFolderChoice (folderRows[row].key);
    // The path text is drawn again only when its texture is still empty or a folder change was
    // reported, not on every frame.
    if (redrawPath || paths[row]->IsEmpty())
        drawBand (paths[row], GetAPI()->GetPreference (folderRows[row].key), 1.0f);
    DrawTexture (box.At (0.32f, y, 0.6f, 0.05f), paths[row]);
}

bool DirectoriesView::_Draw (const Sprite& area, const MouseState& frameMouse, const KeyState&)
{
    ModuleAPI& api = *GetAPI();
    // The frame's state is const; the wheels and buttons below all work with this one copy.
    MouseState mouse = frameMouse;
    // Asked once per frame, ahead of the rows, so that all six act on the same answer.
    const bool redrawPaths = host->TakeResourceLocationsChanged();

    Sprite light = api.GetWindowSprite();
    light.kind = 4;
    light.texture = nullptr;
    light.x = 0.5f;
    light.y = 0.1f;
    light.ww = 0.5f;
    light.hh = 0.5f;
    api.AddTintedRecord (light);
    SetColor (Color (0xff205d20));

    DrawTexture (area, background);
    const Sprite box = area.FitAspect (1.3f);
    DrawTexture (box.At (0.1f, 0.02f, 0.8f, 0.03f), info);

    if (standalone)
    {
        if (button (box.At (0.1f, 0.096f, 0.22f, 0.072f), scanDefault, mouse))
            host->QueuePluginScan (false, true, {});
        if (button (box.At (0.1f, 0.168f, 0.22f, 0.048f), scanCustom, mouse))
            host->QueuePluginScan (false, true, "vsts");
    }

    std::string name;
    int32_t known = 0;
    const bool scanning = api.GetPluginScanProgress (name, known);
    // scanName remembers that a name is on the band. A scan that reports no name for a moment
    // leaves the last one standing, and the end of the scan blanks the band once instead of on
    // each frame.
    if (scanning && ! name.empty())
    {
        scanName = name;
        drawBand (progress, scanName, 0.8f);
    }
    else if (! scanning && ! scanName.empty())
    {
        scanName.clear();
        drawBand (progress, {}, 0.8f);
    }
    DrawTexture (box.At (0.32f, 0.12f, 0.5f, 0.048f), progress);
    DrawTexture (box.At (0.32f, 0.17f, 0.45f, 0.048f), count);

    // The button call must stay first in the condition: it also paints the button, which would
    // vanish without a loop or a maker if those were tested earlier. The maker may return null,
    // and then nothing opens.
    if (button (box.At (0.775f, 0.17f, 0.15f, 0.048f), showDetails, mouse) && loop != nullptr && browserMaker())
        if (View* browser = browserMaker() (hostApi, loop))
            loop->OpenView (browser);

    // Here standalone comes first on purpose, so that the plug-ins do not even draw the button.
    if (standalone && button (box.At (0.775f, 0.124f, 0.15f, 0.048f), clear, mouse))
    {
        host->SetPreference ("vsts", "");
        host->QueuePluginScan (true, false, {});
        // Shown at once, ahead of the queued command; the recount at the end of _Draw replaces it
        // with the number found on disk.
        countText = "Found no plugins";
        drawBand (count, countText, 1.0f);
    }

    float y = 0.27f;
    const Canvas2::Style& style = api.GetStyle();
    // Moves y down by one row per call, so the order of the calls is the layout. The standalone
    // program shows three wheels and starts its folder rows at 0.27 + 3 * 0.05 = 0.42; the
    // plug-ins show four and start them at 0.47.
    const auto feature = [&] (FeatureId id) {
        const Sprite sprite = box.At (0.1f, y, 0.22f, 0.048f);
        features[(size_t) id]->DrawSelector (api, sprite, faces[(size_t) id], mouse, style, -1);
        y += 0.05f;
        return sprite;
    };
    // A link right of its selector, twice as wide.
    const auto link = [&] (const Sprite& selector, Texture* texture) { return button (selector.At (1.0f, 0.0f, 2.0f, 1.0f), texture, mouse); };
    if (! standalone)
        feature (audioEffects);
    if (link (feature (experimental), moduleListLink))
        api.OpenURL (moduleListAddress);
    // The link is called before the installed flag is tested, so its text is drawn in both cases.
    if (link (feature (tessaline), addOnLink) && ! addOnInstalled)
        api.OpenURL (downloadsAddress);
    feature (networking);

    for (size_t row = 0; row < folderRows.size(); ++row, y += 0.05f)
        drawFolderRow (box, mouse, y, row, redrawPaths);

    if (! host->IsScanningPlugins())
    {
        const Sprite applySprite = box.At (0.4f, y + 0.1f, 0.22f, 0.1f);
        // While a run is pending the button is still drawn, but another click does not request a
        // second discovery and replace the ticket being waited for.
        if (button (applySprite, apply, mouse) && ! applying)
        {
            // The discovery runs on its own worker; the file is written once that run has ended.
            discoveryTicket = host->RequestResourceDiscovery();
            applying = true;
        }
    }
    // Stands outside the scanning test above, so a plug-in scan started in the meantime hides the
    // button but does not hold up the finish.
    if (applying && host->IsResourceDiscoveryDone (discoveryTicket))
    {
        applying = false;
        // Built now and not at the click, so folders changed while the discovery ran are written
        // too.
        const std::string text = DirectoriesText();
        // A folder that cannot be written keeps nothing; the screen closes all the same.
        WritePreferencesFile (directoriesFile, &text);
        return false;
    }

    const bool idle = host->IsCommandQueueIdle();
    // Counting reads the disk, so it happens just on the change from busy to idle. wasIdle starts
    // as true because the constructor has already counted.
    if (idle && ! wasIdle)
        RefreshPluginCount();
    wasIdle = idle;
    return true;
}
} // namespace strumvex
