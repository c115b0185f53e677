#pragma once
// The base of the grid machines (sequencer, arpeggiator, shredder): four planes of R rows by 16
// sixteenth steps, of which one plays at a time, a step clock that follows the engine's transport,
// the plane switch at every bar start, the root and mode wheels, the "grid" state text and the grid
// face.
//
// Threads. Draw, the wheels' DoAction, Save and Load run on the interface or loading threads and own
// editGrid. ProcessFrame and ObserveFrame run on the audio thread; ObserveFrame copies editGrid into
// playGrid only while drawing does not hold the module (the host's try-lock), so frame processing
// reads whole cells. rootPitch and mode are atomics (writer: the wheels; reader: frame processing).
// The plane that starts playing at a bar start is handed to the face through shownPlane (writer: the
// audio thread; reader: Draw, which writes it into parameter 1 of the drawing row). Nothing on the
// audio thread allocates or locks.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace strumvex
{
class TextTreeNode;
struct TransportInfo;

// The grid machines' step clock: the transport position in sixteenths and its playing flag.
struct StepClock
{
    struct Step
    {
        bool taken = false;
        int index = 0;    // 0..15
        int previous = 0; // (index - 1) modulo 16
    };

    // One frame's look at the transport: position x 4 as a float, truncated; a step when that passes
    // the previous integer or the playing flag changes (skipped steps are not made up). Stores the
    // position and flag for the next frame.
    Step Advance (double ppqPosition, bool playing);

    double lastStepPosition = 0.0;
    bool lastPlaying = false;
};

// The grid machines' pseudo-random numbers: one generator per module (never the process-wide one),
// 15 bits per draw, seedable so tests can repeat a run.
class GridRandom
{
public:
    explicit GridRandom (uint32_t seed = 1) : state (seed) {}
    void Seed (uint32_t seed) { state = seed; }
    // 0..32767.
    int Next()
    {
        state = state * 214013u + 2531011u;
        return (int) ((state >> 16) & 0x7fffu);
    }

private:
    uint32_t state;
};

template <int Planes, int Rows, int Columns>
class AbstractGridModule : public OstinelModule
{
public:
    static constexpr int kPlanes = Planes;
    static constexpr int kRows = Rows;
    static constexpr int kColumns = Columns;
    static constexpr int kSwitch = 0;
    static constexpr int kPlane = 1;
    enum Mode : int32_t
    {
        major = 0,
        minor = 1,
        chromatic = 2,
        drumMap = 3
    };

    using Grid = uint8_t[Planes][Rows][Columns];

    class PitchSelector : public DarkSlotMachineSelector
    {
    public:
        explicit PitchSelector (AbstractGridModule& owner) : owner (owner) {}
        int GetNumItems() override { return 12; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override { owner.rootPitch.exchange (index); }
        int SelectedIndex() override { return owner.rootPitch.load(); }

    private:
        AbstractGridModule& owner;
    };

    class ModeSelector : public DarkSlotMachineSelector
    {
    public:
        explicit ModeSelector (AbstractGridModule& owner) : owner (owner) {}
        int GetNumItems() override { return 4; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override { owner.mode.exchange (index); }
        int SelectedIndex() override { return owner.mode.load(); }

    private:
        AbstractGridModule& owner;
    };

    AbstractGridModule (ModuleAPI& api, int maxCellValue);

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void ObserveFrame (OstinelFrame* processed) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    Apperance GetApperance() override
    {
        Apperance a;
        a.width = 4.0f;
        return a;
    }

    // Reads the "grid" state of a settings node (see Load).
    bool LoadGrid (const TextTreeNode* node);

    uint8_t& EditCell (int plane, int row, int column) { return editGrid[plane][row][column]; }
    uint8_t PlayCell (int plane, int row, int column) const { return playGrid[plane][row][column]; }
    int CurrentPlane() const { return currentPlane; }
    int RequestedPlane() const { return requestedPlane; }
    PitchSelector& GetPitchSelector() { return pitchSelector; }
    ModeSelector& GetModeSelector() { return modeSelector; }
    const OstinelFrame::Voice& ObservedVoice() const { return observedVoice; }
    // Starts the module's own generator again from a seed (tests).
    void SeedRandom (uint32_t seed) { random.Seed (seed); }

protected:
    // Frame processing's common start: the held frame takes the input's duration and controllers and
    // empties when the root or mode changed; the requested plane is read from parameter 1; the step
    // clock runs and, at a bar start, the plane switch.
    StepClock::Step BeginFrame (const OstinelFrame& in);
    // Scans the rows of one column of the current plane upward; each active cell becomes the choice
    // and stops the scan with probability 0.4. Answers the chosen row, or -1 when none is active.
    int ChooseRow (int column);
    // Whether this face shows the root and mode wheels.
    virtual bool ShowsSelectors() const { return true; }
    // Draws the cells of the current step's column that play, over the grid; nothing by default.
    virtual void DrawPlayingCells (const Sprite& grid, int column) {}
    Sprite CellSprite (const Sprite& grid, int row, int column) const;

    Grid editGrid {};
    Grid playGrid {};
    int32_t maxCellValue;
    int32_t requestedPlane = 0;
    int32_t currentPlane = 0;
    std::atomic<int32_t> rootPitch { 0 };
    std::atomic<int32_t> mode { 0 };
    int32_t lastRootPitch = 0, lastMode = 0;
    StepClock clock;
    std::atomic<double> observedPosition { 0.0 };
    std::atomic<bool> observedPlaying { false };
    OstinelFrame::Voice observedVoice;
    float rowChoice[Columns] {};
    OstinelFrame heldFrame;
    GridRandom random;
    // Writer: the audio thread at a bar start; reader: Draw. -1 when Draw has taken the last one.
    std::atomic<int32_t> shownPlane { -1 };

    PitchSelector pitchSelector { *this };
    ModeSelector modeSelector { *this };
    Texture* backgroundTexture = nullptr;
    Texture* cellTextures[2] {};
    Texture* hoverTexture = nullptr;
    Texture* playingTextures[2] {};
    Texture* barTexture = nullptr;
    Texture* planeHighlight = nullptr;
    Texture* buttonTextures[4] {};
    Texture* wheelTextures[2] {};
};

using GridModule15 = AbstractGridModule<4, 15, 16>;
using GridModule5 = AbstractGridModule<4, 5, 16>;

extern template class AbstractGridModule<4, 15, 16>;
extern template class AbstractGridModule<4, 5, 16>;
} // namespace strumvex
