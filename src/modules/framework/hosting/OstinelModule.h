#pragma once
// The base of every built-in module: its module API, its kind, the host slot's two parameter rows,
// the copies of the parameters as last rendered, the face and parameter textures, and the default
// behaviour of every module operation (QuillmarModule.h lists the threads of each).
//
// Audio thread: ProcessAudio, Process, ProcessFrame and ObserveFrame of this class allocate nothing and
// take no lock. RunWorker runs on the worker thread of a threaded host and sleeps until a block is sent.
#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/api/QuillmarModule.h"

#include <array>
#include <atomic>
#include <string>

namespace strumvex
{
class OstinelQueue;
class TextTreeNode;

class OstinelModule : public QuillmarModule
{
public:
    static constexpr int kNumParameters = 100;
    static constexpr int kNumParameterTextures = 24;
    // A value no descriptor holds: a local copy carrying it is re-rendered.
    static constexpr float kStaleValue = -0.42f;

    // Module kinds (GetModuleKind of the host processor).
    enum Kind : int32_t
    {
        kindInstrument = 1,
        kindAudioEffect = 2,
        kindOther = 3,
        kindThreadedTracker = 6
    };

    // A wheel-like position that follows vertical drags, keeps spinning after release, comes to rest
    // on a whole number and then hands that number out once (Yield). Interface frame thread.
    class Scroller
    {
    public:
        void SetLimits (double lowLimit, double highLimit)
        {
            low = lowLimit;
            high = highLimit;
        }
        void Scroll (double newSpeed, const Sprite&)
        {
            speed = newSpeed;
            active = true;
        }
        void SetPosition (double p)
        {
            position = p;
            lastYield = p;
            speed = 0.0;
        }
        double GetPosition() const { return position; }
        bool IsActive() const { return active; }
        bool JustMoved() const { return moving; }
        // One frame of the mouse over sprite; returns the position.
        double Drag (MouseState& mouse, bool leftButton, const Sprite& sprite, bool scrollWheel);
        // The horizontal twin of Drag: dx, ddx, wx and the area's width. A sideways drag with the
        // given button over the area activates the scroller by itself (with drag set; the mouse's
        // mute is not looked at), and activate lets a press or a sideways wheel over it take over.
        double DragHorizontal (MouseState& mouse, bool leftButton, const Sprite& area, bool drag, bool activate);
        // The position the scroller settled on, once per settling.
        bool Yield (int& result);

        bool active = false;
        bool moving = false;
        bool hasYield = false;
        double lastYield = 0.0;
        double position = 0.0;
        double speed = 0.0;
        double low = -10.0, high = 10.0;
        int32_t numVisibleItems = 1;
        bool snap = true;
        bool nudgeUponClick = true;

    private:
        void settle (const MouseState& mouse);
    };

    // A small choice shown as a slot-machine wheel of item names, the middle line being the current
    // choice. Spinning it, or a click (left one up, right one down, wrapping at the ends), selects;
    // when the wheel comes to rest the item's action runs once. Subclasses supply the items, the
    // action and the model's selection. Interface frame thread.
    class SlotMachineSelector
    {
    public:
        SlotMachineSelector();
        virtual void DrawBackground (Texture* tex, const Canvas2::Style& style);
        virtual void DrawItem (int i, float y, Texture* tex, const Canvas2::Style& style);
        virtual float Meter (const Sprite& parent, MouseState& mouse);
        virtual ~SlotMachineSelector() = default;
        virtual int GetNumItems() = 0;
        virtual std::string GetItemName (int i) = 0;
        // True takes the click away from the wheel.
        virtual bool OnClicked() { return false; }
        virtual void DoAction (int index) = 0;
        virtual int SelectedIndex() = 0;

        // Once per frame. selectedIndexRedrawIfNeeded -1 follows SelectedIndex(); an index moves the
        // wheel to it without running the action.
        void DrawSelector (ModuleAPI& api, const Sprite& parent, Texture* tex, MouseState& mouse, const Canvas2::Style& style,
                           int selectedIndexRedrawIfNeeded);

        std::atomic<bool> initialised { false };
        Scroller scroller;
        int32_t numVisibleItems = 1;
        int32_t currentlyDrawnIndex = -1;

    protected:
        // Where item i is drawn at wheel position y, and its grey: the middle item bright, the others
        // dimmed (the plain wheel's look).
        Bounds ItemBounds (int i, float y) const;
        float ItemGrey (int i, float y, const Canvas2::Style& style) const;

    private:
        void drawItems (double y, Texture* tex, const Canvas2::Style& style);
    };

    // For dark faces: the items beside the middle one are 0.2 darker instead of half as bright.
    class DarkSlotMachineSelector : public SlotMachineSelector
    {
    public:
        void DrawBackground (Texture* tex, const Canvas2::Style& style) override;
        void DrawItem (int i, float y, Texture* tex, const Canvas2::Style& style) override;
    };

    OstinelModule (ModuleAPI& api, int kind);
    ~OstinelModule() override;
    OstinelModule (const OstinelModule&) = delete;
    OstinelModule& operator= (const OstinelModule&) = delete;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Stop() override;
    std::string LoadResource (const void* resource) override;
    bool RunWorker (const std::atomic<bool>* running) override;
    bool Reserved15() override;
    OstinelFrame* ProcessSamples (float* samples, int count) override;
    bool ParameterNeedsRedraw (int index) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    void RenderParameterTextureLabeled (int index, Texture* texture, bool focused, const std::string& label,
                                        int labelMode) override;
    Canvas2::Style& Style() override { return api->GetStyle(); }

    // Parameter text: a value line "key : 0.46", or a block "key : Cable { host : 3 parameter : 2 }"
    // for a parameter fed by another host's parameter.
    void SaveParameter (ByteBuffer& text, const std::string& key, int index);
    // Reads one parameter node into the render row. False when nothing was taken: an unknown block
    // type, a cable whose source is missing or out of range, or a cable the cable table refused.
    bool LoadParameter (const TextTreeNode& node, int index, const ModulationDesc& defaultDescriptor);

    // Standard parts of a face, placed by the module's width (GetApperance().width).
    bool DrawKnob (const Sprite& parent, MouseState& mouse, int parameter, Bounds bounds, float meter);
    void DrawCenterKnob (const Sprite& parent, MouseState& mouse, int parameter, bool small, bool enabled, float meter);
    void DrawMainSwitch (const Sprite& parent, MouseState& mouse, bool small);
    // Lit during the first fifth of every beat.
    void DrawSyncSwitch (const Sprite& parent, MouseState& mouse, int parameterIndex, float displayPPQ);
    bool DrawSwitch (const Sprite& parent, Texture* tex, int parameter, float meter, char label, MouseState& mouse);
    // Lit while the parameter is above 0.5.
    bool DrawSwitch (const Sprite& parent, Texture* tex, int parameter, char label, MouseState& mouse);
    ModuleAPI& API() const { return *api; }

    int GetKind() const { return kind; }
    // The host processor keeps these in step with what it rendered.
    ModulationDesc& LocalCopy (int index) { return localCopies[(size_t) index]; }
    void MarkLocalCopiesStale();
    Texture* GetParameterTexture (int index) const { return parameterTextures[(size_t) index]; }
    Texture* GetTitleTexture() const { return titleTexture; }
    Texture* GetFaceTexture() const { return faceTexture; }
    bool IsStopped() const { return stopped.load(); }

protected:
    ModuleAPI* api;
    int32_t kind;
    ModulationDesc* modulations; // the render row: what the face draws and edits
    std::array<ModulationDesc, kNumParameters> localCopies;
    ModulationDesc* processing; // the processing row, read on the audio thread
    std::array<Texture*, kNumParameterTextures> parameterTextures {};
    Texture* titleTexture = nullptr;
    Texture* faceTexture = nullptr;
    OstinelQueue* inputQueue = nullptr; // owned; made by modules with a dedicated input or a worker
    float mainSwitchMeter = 0.0f;
    std::atomic<bool> stopped { false };

private:
    // Both switch forms: meter null lights the switch by its parameter.
    bool drawSwitch (const Sprite& parent, Texture* tex, int parameter, const float* meter, char label, MouseState& mouse);
};
} // namespace strumvex
