#pragma once
// The "Keyboard" module that every patch holds in host slot 33. It passes the voice frame through and
// adds the note the user holds with the pointer on its piano views, and shows the played voices in
// one of four views: a piano keyboard (KEYBOARD), a keyboard picture with markers (SEEBOARD), a
// fretboard (FRETBOARD) and a fretboard with the notes of a major key and the chord name (SCALES).
// Its state text is one line, "type : <view>".
//
// Threads: Process and ObserveFrame run on the audio thread and allocate nothing; the faces
// (KeyboardViews.cpp) run on the interface thread. The host calls ObserveFrame and Draw under the
// module's drawing lock, so what ObserveFrame prepares is read by Draw alone. The pointer events go
// from the views to Process through a lock-free queue.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/StringTuning.h"
#include "modules/machines/ChordNameModule.h"
#include "modules/machines/KeyboardPointerQueue.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace strumvex
{
struct KeyboardTrail
{
    static constexpr int kLength = 600;

    int32_t id = 0; // 0: free
    int32_t age = 0;
    float level = 0.0f;
    std::array<float, kLength> pitch {};
    int32_t pitchPosition = 0;
    std::array<float, kLength> brightness {};
    int32_t brightnessPosition = 0;

    void PushPitch (float value)
    {
        pitchPosition = (pitchPosition + 1) % kLength;
        pitch[(size_t) pitchPosition] = value;
    }
    void PushBrightness (float value)
    {
        brightnessPosition = (brightnessPosition + 1) % kLength;
        brightness[(size_t) brightnessPosition] = value;
    }
};

struct KeyboardTrailLine
{
    int32_t count = 0; // 8 for a trail in use, else 0
    float level = 0.0f;
    std::array<PointF, 20> points {};
};

class KeyboardModule : public OstinelModule
{
public:
    enum KeyboardType : int32_t
    {
        keyboardView = 0,
        seeboardView = 1,
        fretboardView = 2,
        scalesView = 3
    };
    static constexpr const char* kTypeNames[4] = { "KEYBOARD", "SEEBOARD", "FRETBOARD", "SCALES" };
    static constexpr const char* kHexHint = "Strumvex 3 HEX required for accurate string mapping";
    static constexpr int kPitchFollower = 1;
    static constexpr int kNumTrails = 8;

    class TypeSelector : public SlotMachineSelector
    {
    public:
        explicit TypeSelector (KeyboardModule& owner) : owner (owner) {}
        int GetNumItems() override { return 4; }
        std::string GetItemName (int i) override { return i >= 0 && i < 4 ? kTypeNames[i] : ""; }
        void DoAction (int index) override;
        int SelectedIndex() override { return owner.GetType(); }

    private:
        KeyboardModule& owner;
    };

    KeyboardModule (ModuleAPI& api, const LoadData& data);

    // Faces: KeyboardViews.cpp.
    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void RenderKeyTextures();
    void DrawPiano (const Sprite& area, const Sprite& keyboard, const float* keyLevels, float pitchSum, MouseState& mouse);

    void ObserveFrame (OstinelFrame* processed) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    void Prepare (bool, int, int) override {}
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int, Texture*, bool) override {}
    Apperance GetApperance() override;

    // Horizontal centre of a pitch on the shown keyboard, 0..1 (1 for a note it does not show).
    float KeyPosition (float pitch) const;

    // The views' writer side of the pointer queue: a note-on at relative height r within the key, or
    // a release.
    void PushPointerEvents (const KeyboardPointerEvent& event) { pointerQueue.Push (event); }
    void PushNoteOn (int note, float r);
    void PushRelease (int note);

    int GetType() const { return type.load(); }
    void SetType (int t) { type.store (t); }
    int GetLowestC() const { return lowestC.load(); }
    int GetOctaveCount() const { return octaveCount.load(); }
    void SetOctaveCount (int n) { octaveCount.store (n); }
    int GetHeldNote() const { return heldNote; }
    ChordNameModule& GetChordName() { return chordName; }
    TypeSelector& GetTypeSelector() { return typeSelector; }

    // What ObserveFrame prepared for the faces.
    const OstinelFrame& GetDrawingFrame() const { return drawingFrame; }
    const std::array<PointF, 3>& GetStringLine (int s) const { return stringLines[(size_t) s]; }
    float GetStringAmplitude (int s) const { return stringAmplitudes[(size_t) s]; }
    PointF GetNotePosition (int s) const { return notePositions[(size_t) s]; }
    const KeyboardTrailLine& GetTrailLine (int k) const { return trailLines[(size_t) k]; }
    const KeyboardTrail& GetTrail (int k) const { return trails[(size_t) k]; }
    bool TexturesStale() const { return texturesStale; }
    int KeyOfTextures() const { return keyOfTextures; }

    enum TextureIndex
    {
        whiteKeyTexture,
        pressedWhiteKeyTexture,
        blackKeyTexture,
        pressedBlackKeyTexture,
        markerTexture,
        seeboardTexture,
        fretboardTexture,
        fretDotTexture,
        numKeyTextures
    };
    Texture* GetKeyTexture (int index) const { return keyTextures[(size_t) index]; }
    Texture* GetBadgeTexture (int pitchClass) const { return badgeTextures[(size_t) pitchClass]; }

private:
    void updateTrails();
    void updateStringLines();
    float nextShimmer();

    std::atomic<int32_t> type { seeboardView };
    std::atomic<int32_t> lowestC { 36 };
    ChordNameModule chordName;
    TypeSelector typeSelector { *this };
    bool flash = true;
    int32_t heldNote = 0;
    std::array<Texture*, numKeyTextures> keyTextures {};
    std::array<Texture*, 12> badgeTextures {};
    Texture* selectorBackground = nullptr;
    Texture* selectorWheel = nullptr;
    OstinelFrame output;
    StringTuning tuning;
    bool texturesStale = false;
    int32_t keyOfTextures = 0;
    KeyboardPointerQueue pointerQueue;
    OstinelFrame pointerFrame;
    int32_t pointerNote = 0;
    float pointerLevel = 0.0f, pointerBrightness = 0.0f;
    OstinelFrame drawingFrame;
    std::array<std::array<PointF, 3>, 6> stringLines {};
    std::array<float, 6> stringAmplitudes {};
    std::array<PointF, 6> notePositions {};
    std::array<KeyboardTrail, kNumTrails> trails {};
    std::array<KeyboardTrailLine, kNumTrails> trailLines {};
    std::atomic<int32_t> octaveCount { 5 };
    uint32_t shimmerState = 0x2545F491u; // the trails' own generator, audio thread only
};

// The wire of fret f on the fretboard, as a fraction of its width: 1.7 (1 - e^(-(f + 0.4) / 16)).
float FretWirePosition (float fret);
} // namespace strumvex
