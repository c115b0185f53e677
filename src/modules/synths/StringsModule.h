#pragma once
// "Test Synth": a generator-voice synth whose voices play one of 64 pad wavetables (one per MIDI note
// from 28 to 91) at the voice's exact pitch, at four times the engine rate, through a driven four-pole
// ladder low-pass per channel whose cutoff follows the voice's brightness, with the amplitude
// following its pressure; a spline decimator brings each channel back to the engine rate. Its face
// explains the four voice dimensions.
//
// Threads: the tables (64 MiB) are built when the module is made, on the loading thread, once per
// sample rate for the whole program: modules made at one rate share them. Voices render on the audio
// thread without allocation.
#include "dsp/VAFilterQuad.h"
#include "modules/synths/BaseMOD.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace strumvex
{
struct LoadData;

// A 4:1 decimator that joins the held input samples with a quadratic spline.
class SplineDecimator
{
public:
    void SetRatio (float r) { ratio = std::clamp (r, 0.0f, 1.0f); }
    void Reset() { phase = held = previousInput = output = 0.0f; }
    // One input sample at the high rate; returns the current output.
    float Process (float x);

    float ratio = 0.2f;
    float phase = 0.0f;
    float held = 0.0f;
    float previousInput = 0.0f;
    float output = 0.0f;
};

class StringsModule : public BaseMOD
{
public:
    static constexpr int kLowestNote = 28;
    static constexpr int kNumTables = 64;
    static constexpr int kTableSize = 262144;

    // The 64 tables of one engine rate, shared by the modules made at that rate.
    struct Tables
    {
        std::vector<float> samples; // kNumTables x kTableSize, table j for note 28 + j
        const float* Table (int note) const { return samples.data() + (size_t) (note - kLowestNote) * kTableSize; }
    };

    class PadVoice : public GeneratorVoice
    {
    public:
        PadVoice (StringsModule& owner, const OstinelFrame::Voice& voice);
        void Update (const OstinelFrame::Voice& voice, float strike, float pressure, float brightness, float glide) override;
        void Tick (float out[2], double phaseIncrement, double amplitude) override;
        void Restart (const OstinelFrame::Voice& voice) override;
        void Render (const OstinelFrame::Voice* voice, StereoBlock& block, const float* envelope,
                     const float* brightnessCurve, int count) override;

        int NoteIndex() const { return noteIndex; }
        double PhaseIncrement() const { return phaseIncrement; }

    private:
        StringsModule& module;
        SplineDecimator decimatorLeft, decimatorRight;
        VAFilterQuad ladderLeft, ladderRight;
        double phase = 1330.0;
        int32_t noteIndex = kLowestNote;
        double phaseIncrement = 1.0;
        std::array<float, 4 * kMaxBlockSamples> left {}, right {};
    };

    StringsModule (ModuleAPI& api, const LoadData& loadData);

    void RenderFace (const std::string& title) override;
    GeneratorVoice* CreateVoice (const OstinelFrame::Voice& voice) override;

    // The tables of a rate (built on the first call for it, on the calling thread); all silent for a
    // rate of 0 or less.
    static std::shared_ptr<const Tables> TablesFor (int sampleRate);
    const Tables& GetTables() const { return *tables; }
    int TableRate() const { return tableRate; }

private:
    int tableRate = 44100;
    std::shared_ptr<const Tables> tables;
};
} // namespace strumvex
