#pragma once
// The "Patch Settings" module of host slot 34: the strip across the top of the rack. It carries the
// patch-level controls (preferences, rows and tempo wheels, play switch, patch name with the browser
// and the previous/next arrows, New/Save/Share, the plug-in scan prompt, a CPU dial and the frame
// rate) and, like any module, parameters that cables can drive: 0 "BPM" (tempo / 300), 1 "PatchUp",
// 2 "PatchDown" (a rise above 0.5 steps to the previous / next patch) and 10 "Play".
//
// Threads: Process and ObserveFrame run on the audio thread and allocate nothing and take no lock:
// the engine tempo is written atomically, a patch step is only requested (the interface's timer
// queues the load) and the observed transport is published through a seqlock record. Everything
// else runs on the interface frame thread, Save and Load on the patch threads.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/modulation/SeqlockRecord.h"
#include "modules/framework/modulation/TransportInfo.h"

#include <atomic>
#include <memory>
#include <string>

namespace strumvex
{
class ModuleViewLink;

class PatchSettingsModule : public OstinelModule
{
public:
    static constexpr int kBPM = 0;
    static constexpr int kPatchUp = 1;
    static constexpr int kPatchDown = 2;
    static constexpr int kPlay = 10;
    static constexpr int kMaxTempo = 300;
    // Larger rows choices lay out nothing sensible (and made the modules view spin): loads are held here.
    static constexpr int kMaxRows = 8;
    // The least change of the smoothed load that moves the CPU dial (a twentieth of its ring): the
    // load of a machine that does other work wavers by a few hundredths from block to block.
    static constexpr float kCpuDialStep = 0.05f;

    class RowsSelector : public DarkSlotMachineSelector
    {
    public:
        explicit RowsSelector (ModuleAPI& owner) : api (owner) {}
        int GetNumItems() override { return 4; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override { api.SetRows (index); }
        int SelectedIndex() override;

    private:
        ModuleAPI& api;
    };

    class BPMSelector : public DarkSlotMachineSelector
    {
    public:
        explicit BPMSelector (PatchSettingsModule& owner) : module (owner) {}
        int GetNumItems() override { return kMaxTempo + 1; }
        std::string GetItemName (int i) override { return std::to_string (i) + " BPM"; }
        bool OnClicked() override;
        void DoAction (int index) override;
        int SelectedIndex() override { return value.load(); }

        std::atomic<int> value { 120 };

    private:
        PatchSettingsModule& module;
    };

    PatchSettingsModule (ModuleAPI& api, const LoadData& data);
    ~PatchSettingsModule() override;

    void RenderFace (const std::string& title) override;
    void DrawWithKeys (const Sprite& sprite, MouseState& mouse, KeyState& keys, RenderComponentInterface* render) override;
    void ObserveFrame (OstinelFrame* processed) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    bool ParameterNeedsRedraw (int index) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    // A saved whole number: base 10, the whole text; anything else (or out of range) gives 0.
    static int ReadWholeNumber (const std::string& text);
    // The name shown for a patch text: relative to the patches folder when inside it, "Select Patch"
    // when empty, a final ".patch" (any case) removed.
    static std::string DisplayName (const std::string& patchText, const std::string& patchesFolder);
    // "60 FPS", or while hovered "60/300FPS b:10"; each figure taken to the nearest 10.
    static std::string FrameRateText (int renderRate, int framesPerSecond, int drawCalls, bool hovered);

    TransportInfo GetObservedTransport() const { return observed.Load(); }
    int GetTempoWheelValue() const { return tempoWheel.value.load(); }
    // The label the name texture shows.
    const std::string& GetNameLabel() const { return lastLabel; }
    const std::string& GetFrameRateLabel() const { return lastFrameRateText; }

private:
    void setTempo (int bpm);
    void drawPatchName (const Sprite& area, MouseState& mouse, RenderComponentInterface* render);
    void drawFrameRate (const Sprite& area, MouseState& mouse, RenderComponentInterface* render);
    void drawButtons (const Sprite& band, MouseState& mouse, const CurrentPatchRecord& patch, RenderComponentInterface* render);
    void redrawCpuTexture();
    void openNewPatchDialog (RenderComponentInterface* render);
    void openPatchBrowser (RenderComponentInterface* render);
    // Loads the patch of a step ("+1", "-1"), asking first whether to save the running one.
    void stepPatch (RenderComponentInterface* render, const char* step);
    bool clicked (const Sprite& s, const MouseState& mouse) const { return mouse.Over (s) && mouse.Click(); }
    void drawButton (const Sprite& s, Texture* tex, const MouseState& mouse);

    RowsSelector rowsWheel;
    BPMSelector tempoWheel;
    std::shared_ptr<ModuleViewLink> viewLink;

    Texture* background = nullptr;
    Texture* rowsTexture = nullptr;
    Texture* beatFlash = nullptr;
    Texture* cpuDial = nullptr;
    Texture* preferencesButton = nullptr;
    Texture* newButton = nullptr;
    Texture* saveButton = nullptr;
    Texture* shareButton = nullptr;
    Texture* nameTexture = nullptr;
    Texture* frameRateTexture = nullptr;
    Texture* previousArrow = nullptr;
    Texture* nextArrow = nullptr;
    Texture* introductionNote = nullptr;

    std::string displayedName;
    std::string lastLabel;
    bool labelDrawn = false;
    bool scanning = false;
    int32_t pluginCount = 0;
    bool bpmListRequest = false;
    float lastPatchUp = 0.0f, lastPatchDown = 0.0f; // audio thread
    // clang-format off
    int lastPlaySwitch = -1;   // audio thread: Play (0 or 1) at the last block, -1 before the first
    bool lastSeenPlaying = false; // face: whether the transport ran at the last frame
    // clang-format on
    std::string lastFrameRateText;
    std::string scanLine = "Scanning for plugins...";
    SeqlockRecord<TransportInfo> observed; // audio thread writes, the face reads
    float smoothedCpu = 0.0f;
    float shownCpu = 0.0f; // what the dial shows: the smoothed load, moved in steps of kCpuDialStep
};

// Installs the maker of the "PatchSettingsProcessor" row of the built-in table (once, at start-up).
void RegisterPatchSettingsProcessor();
} // namespace strumvex
