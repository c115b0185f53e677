#pragma once
// The common base of the delay, flanger and chorus modules: the sample rate of the last Prepare, two
// per-channel processing units, a compact binary parameter state (a version float and one float per
// parameter, little-endian) and the block routine that runs the units and mixes them with the dry
// signal.
//
// Threads. Prepare, ProcessMix and the modules' Process run on the audio thread; only Prepare
// replaces the units. SetParameter runs on the drawing side (knobs) or on patch loading threads
// (LoadBinary, Load): it records the value in the module's descriptor and posts it; the audio thread
// takes posted values at the start of its next block (ApplyPostedParameters) and PrepareUnits applies
// all of them to fresh units. The units themselves are touched by the audio thread alone.
#include "modules/framework/hosting/OstinelModule.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace strumvex
{
// One channel's processing chain.
class ATKMonoUnit
{
public:
    virtual ~ATKMonoUnit() = default;
    virtual void Prepare (int sampleRate) = 0;
    // n samples from input to output (two distinct arrays); the unit's state carries over.
    virtual void Run (const float* input, float* output, int n) = 0;
};

class ATKEffect : public OstinelModule
{
public:
    static constexpr int kMaxParameters = 8;
    static constexpr int kScratchSamples = 256;

    explicit ATKEffect (ModuleAPI& api);
    ~ATKEffect() override;

    // Version float (rounded half away from zero it must equal GetStateVersion), then exactly
    // GetNumParameters floats; each value is clamped to [0, 1]. Any other block, or one holding a
    // value that is no number, is refused with false and changes nothing.
    bool LoadBinary (const void* data, size_t size) override;
    // Stores the rate and calls PrepareUnits (audio thread).
    void Prepare (bool mode, int sampleRate, int blockSize) override;

    virtual int GetStateVersion() { return 1; }
    // Builds or prepares the units for the rate and applies every posted value (audio thread).
    virtual void PrepareUnits (int sampleRate) = 0;
    virtual int GetNumParameters() = 0;
    // Records one knob value (0..1); unknown indices are ignored.
    virtual void SetParameter (int index, double value) = 0;

    // Runs the units over a mono or stereo bus and mixes in place: x dry + unit wet. Other layouts
    // are left as they are (audio thread).
    void ProcessMix (AudioBus& bus, float dry, float wet);

    int GetSampleRate() const { return sampleRate.load(); }
    ATKMonoUnit* GetLeftUnit() const { return leftUnit.get(); }
    ATKMonoUnit* GetRightUnit() const { return rightUnit.get(); }
    // The last value recorded for a parameter.
    float PostedValue (int index) const;

    // Parameter lines of the settings text: a value line, or a cable block.
    struct StateKey
    {
        const char* key;
        int index;
    };
    // Where a face knob sits; the dry/wet knob shows its value as meter and is registered as widget.
    struct KnobPlace
    {
        int index;
        Bounds bounds;
    };

    // The default face, then each knob of the face table in order: a change calls SetParameter with
    // the knob's value.
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    // The parameter lines of the state keys; false for a module without them.
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    // Reads the lines of the state keys (others are ignored) and hands each value, clamped to [0, 1],
    // to SetParameter. False without a settings tree or state keys.
    bool Load (const LoadData& data) override;

protected:
    static constexpr int kDryWetIndex = 2;
    // The face's knobs and the settings text's keys (static tables of the module).
    void SetFace (const KnobPlace* places, int count);
    void SetStateKeys (const StateKey* keys, int count);
    // Textures beyond the module's knobs: indices above 7 get the default rendering, the others none.
    // True when the index was one of those (or nothing can be drawn), so the module draws nothing.
    bool RenderOtherTexture (int index, Texture* texture, bool focused, int numKnobs);
    // The dry/wet knob's texture: the cable control when a cable feeds it, else the knob.
    void DrawDryWetTexture (Texture* texture, bool cableHighlight, bool knobHighlight);
    // Sets a parameter's plain value; a descriptor that a cable feeds is left to its cable.
    void StoreDescriptor (int index, float value);

    // Construction: the starting values into the descriptors and the posted values, then the slot's
    // settings text (Load) or else its binary state.
    void InitialiseParameters (const float* startValues, int count, const LoadData& state);
    // A knob value: clamped to [0, 1] into the descriptor, posted as given for the next block.
    void RecordKnob (int index, double value);

    // Any thread but the audio thread: records the value; with nextBlock the audio thread applies it
    // at the start of its next block, else at the next PrepareUnits.
    void PostParameter (int index, float value, bool nextBlock = true);
    // Audio thread: applies the values posted since the last call (all of them with everything).
    void ApplyPostedParameters (bool everything = false);
    // Audio thread: one value to the units.
    virtual void ApplyParameter (int index, float value) = 0;
    // Audio thread: logs a refusal of the units once per text; the units keep their setting.
    void ReportRefusal (const char* text);

    std::atomic<int> sampleRate { 0 };
    std::unique_ptr<ATKMonoUnit> leftUnit;
    std::unique_ptr<ATKMonoUnit> rightUnit;

private:
    std::array<std::atomic<float>, kMaxParameters> posted {};
    std::atomic<uint32_t> pendingMask { 0 };
    std::array<const char*, 4> reported {};
    const KnobPlace* knobPlaces = nullptr;
    int numKnobs = 0;
    const StateKey* stateKeys = nullptr;
    int numStateKeys = 0;
};

// The value of a settings line "key : value" as a number: its leading decimal number, 0 when it has
// none, is out of the float range or is no finite number. False for a line without a value.
bool SettingsNumber (const TextTreeNode& line, float& value);
} // namespace strumvex
