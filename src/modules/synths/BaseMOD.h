#pragma once
// The base of the built-in synths whose sound comes from one generator voice per live voice of the
// incoming frame. It keeps a voice state across blocks (a voice that leaves its note by more than four
// semitones goes on as a new voice), starts a generator when a voice arrives, drives it every block
// from the voice's strike, pressure, brightness and glide and the AMP, RELEASE and on/off settings,
// lets released voices ring out over the release time, sums every generator into the stereo output
// and draws four knobs with live meters.
//
// Parameters: 0 on/off (below 0.5 every voice is released and the bus passes untouched), 2 STRIKE,
// 3 PRESSURE, 4 BRIGHTNESS (voice sources at first), 5 GLIDE (0.5 no bend, 0 and 1 a semitone down or
// up), 6 MORPH (not read here), 7 AMP, 9 RELEASE (seconds).
//
// Threads: Prepare and Process run on the audio thread and allocate nothing: the derived synth fills
// a pool of generator voices (and the entries that hold them) when it is made, and a new voice takes
// a free one, or else the quietest released one. Draw and the textures run on the interface thread and
// read only the render row and the meters.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/VoiceStateUpdate.h"

#include <array>
#include <atomic>
#include <memory>

namespace strumvex
{
class BaseMOD : public OstinelModule
{
public:
    static constexpr int kPoolSize = 32;
    static constexpr int kRetriggerInterval = 4;

    class GeneratorVoice
    {
    public:
        virtual ~GeneratorVoice() = default;
        // Once per block while the frame voice exists, before the block is rendered.
        virtual void Update (const OstinelFrame::Voice& voice, float strike, float pressure, float brightness, float glide) = 0;
        // One output pair for a phase increment in cycles per sample and an amplitude.
        virtual void Tick (float out[2], double phaseIncrement, double amplitude) = 0;
        // Makes a pooled generator new again for a frame voice (as if just created for it).
        virtual void Restart (const OstinelFrame::Voice& voice) = 0;
        virtual void Reserved5() {}
        // Renders the block; it may overwrite what Tick produced. voice is null once it has gone.
        virtual void Render (const OstinelFrame::Voice* voice, StereoBlock& block, const float* envelope,
                             const float* brightnessCurve, int count) = 0;
    };

    struct VoiceEntry
    {
        bool inUse = false;
        int32_t id = 0;
        int32_t note = 0;
        float pitch = 0.0f;
        float level = 0.0f;
        uint8_t flag = 0;
        bool released = false;
        GeneratorVoice* voice = nullptr; // owned by the pool
        float amp = 0.5f;
        float glide = 0.5f;
        float strike = 0.0f;
        float pressure = 0.0f;
        float brightnessMeter = 0.0f;
        double envelope = 0.0;
        double brightness = 0.0;
        float ampStep = 0.0f, glideStep = 0.0f;
    };

    explicit BaseMOD (ModuleAPI& api);
    ~BaseMOD() override;

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer&, FileTree*) override { return false; }
    bool Load (const LoadData&) override { return false; }
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override { return in; }
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    // A new generator for the voice; the pool is filled with these (for a default voice) when made.
    virtual GeneratorVoice* CreateVoice (const OstinelFrame::Voice& voice) = 0;

    // The entries in use, for tests and faces of derived synths.
    int NumEntries() const;
    const VoiceEntry* FindEntry (int id) const;
    float Meter (int knob) const { return meters[(size_t) knob].load(); }
    double SampleRate() const { return sampleRate; }

    // "0.3s" for 0.06: tenths of value * 5 seconds.
    static std::string ReleaseText (float value);

protected:
    // The derived constructor calls this once CreateVoice works.
    void MakeVoicePool();

    bool warmUpNewVoices = false;
    bool showAllKnobs = true;
    bool knobColumnOnRight = false;

private:
    VoiceEntry* findEntry (int id);
    VoiceEntry* takeEntry();
    void renderVoice (VoiceEntry& entry, const OstinelFrame::Voice* voice, StereoBlock& block, int n, float fs, float beat);

    double sampleRate = 0.0;
    std::array<VoiceEntry, kPoolSize> entries {};
    std::array<std::unique_ptr<GeneratorVoice>, kPoolSize> pool {};
    std::array<int, kPoolSize> order {};
    OstinelFrame stateFrame;
    OstinelFrame previousFrame;
    OstinelFrame empty;
    VoiceIdMap voiceIdMap;
    StereoBlock scratch;
    std::array<float, kMaxBlockSamples> envelope {};
    std::array<float, kMaxBlockSamples> curve {};
    std::array<std::atomic<float>, 4> meters {};
};
} // namespace strumvex
