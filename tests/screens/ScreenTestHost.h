#pragma once
// The main component over a real engine and player, the way the window owns it, with a data folder of
// its own and the frame driver; the window side is a fake that answers the command queue's state.
#include "engine/OstinelEngine.h"
#include "engine/OstinelPlayer.h"
#include "modules/framework/api/MotherModuleAPI.h"
#include "screens/EULAView.h"
#include "screens/MainComponent.h"
#include "settings/AppDataFolder.h"
#include "settings/TextConversion.h"

#include "common/TestSupport.h"
#include "modules/common/ModuleHostFakes.h"
#include "screens/FaceFakes.h"
#include "screens/FrameDriver.h"

#include <memory>
#include <vector>

namespace strumvex::test
{
class FakeWindow : public MainComponentHost
{
public:
    bool HandleShortcutKey (const juce::KeyPress& key) override
    {
        shortcuts.push_back (key);
        return false;
    }
    bool ReadTypedText (juce::String& text) override
    {
        if (typed.empty())
            return false;
        text = typed.front();
        typed.erase (typed.begin());
        return true;
    }
    void ShowKeyboard (const std::string& text) override { shownTexts.push_back (text); }
    void QuitProgram() override { ++quits; }
    OstinelPlayer* GetPlayer() override { return player; }
    bool IsCommandQueueIdle() override { return idleQueue; }
    float GetServerScale() override { return 1.0f; }
    SettingsHost* GetSettingsHost() override { return settings; }

    std::vector<juce::KeyPress> shortcuts;
    std::vector<juce::String> typed;
    std::vector<std::string> shownTexts;
    int quits = 0;
    SettingsHost* settings = nullptr;
    OstinelPlayer* player = nullptr;
    bool idleQueue = true;
};

struct ScreenHost
{
    // wrapperType 6 is the standalone program, 2 the VST3 plug-in.
    explicit ScreenHost (int wrapperType = 6) : api (&services, "Strumvex 3", wrapperType)
    {
        services.player = player.get();
        window.player = player.get();
    }

    static juce::File TermsFolder() { return juce::File (ToJuceString (GetAppDataPath (MainComponent::termsFolder))); }
    static juce::File Marker() { return EULAView::GetMarkerFile (TermsFolder()); }
    static juce::File FactoryFolder() { return juce::File (ToJuceString (GetPatchesFolder())).getChildFile ("Factory"); }
    void AcceptTerms() { Marker().replaceWithText ("EULA accepted earlier"); }
    // The start patch's modules (faces of FaceFakes.h) and graph, as patch "Test patch" of load serial
    // 7, for a view framed by the test itself (no root view is made).
    void ShowStartPatch (int rows)
    {
        window.idleQueue = false;
        AddStartPatchModules (api, *player);
        player->GetPatchGraphRoot() = StartPatchGraph();
        services.patch.name = "Test patch";
        services.patch.serialNumber = 7;
        services.patch.rows = rows;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    DataFolderScope data;
    QuietLogger logger;
    OstinelEngine engine { logger };
    PlayerServices services;
    MotherModuleAPI api;
    std::shared_ptr<OstinelPlayer> player = std::make_shared<OstinelPlayer> (api, &engine);
    FakeWindow window;
    MainComponent main { &api, &window };
    FrameDriver driver { main };
};
} // namespace strumvex::test
