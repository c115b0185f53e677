#pragma once
// The analog-style polyphonic synth engine: 8 voices of two band-limited oscillators whose difference
// is integrated into a saw-like wave, noise, a resonant two-pole filter with its own envelope, an
// amplitude envelope, one shared LFO, glide and legato modes, and a bank of 45 programs of 24 values.
// It takes notes and controllers as MIDI; pitch bend is kept per MIDI channel so that every voice
// bends on its own channel. It renders one mono signal into two identical channels.
//
// Audio thread: RenderBlock allocates nothing and takes no lock. The block's note events live in a
// fixed array; events beyond its capacity in one block are dropped. The owner calls everything from
// one thread at a time.
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <string>

namespace strumvex
{
struct JX10Program
{
    float params[24] {};
    char name[24] {};
};
static_assert (sizeof (JX10Program) == 120);

struct JX10NoteEvent
{
    int32_t channel = 1;
    int32_t note = 0;
    int32_t velocity = 0;
};

struct JX10Voice
{
    float periodNow = 0;
    float phase1 = 0, phaseEnd1 = 0, phaseStep1 = 1.0f;
    float sinA1 = 0, sinB1 = 0, sinCoef1 = 0;
    float dcOffset1 = 0;
    float detuneRatio = 0;
    float phase2 = 0, phaseEnd2 = 0, phaseStep2 = 0, sinA2 = 0, sinB2 = 0, sinCoef2 = 0, dcOffset2 = 0;
    float cutoffBase = 0;
    float cutoffCoef = 0;
    float filterLow = 0, filterBand = 0, filterLastIn = 0;
    float sawState = 0;
    float ampEnv = 0, ampRate = 0, ampTarget = 0;
    float filtEnv = 0, filtRate = 0, filtTarget = 0;
    float level1 = 0, level2 = 0;
    float periodTarget = 0;
    int32_t note = 0;
    float gain = 0;
    int32_t channel = 1;
};

class JX10
{
public:
    static constexpr int kNumPrograms = 45;
    static constexpr int kNumParameters = 24;
    static constexpr int kNumVoices = 8;
    static constexpr int kMaxEvents = 256;

    enum Parameter
    {
        kOscMix,
        kOscTune,
        kOscFine,
        kGlide,
        kGlideRate,
        kGlideBend,
        kVcfFreq,
        kVcfReso,
        kVcfEnv,
        kVcfLfo,
        kVcfVel,
        kVcfAtt,
        kVcfDec,
        kVcfSus,
        kVcfRel,
        kEnvAtt,
        kEnvDec,
        kEnvSus,
        kEnvRel,
        kLfoRate,
        kVibrato,
        kNoise,
        kOctave,
        kTuning
    };

    JX10();

    static const char* ParameterName (int index);

    void Recalculate();
    void SetSampleRate (float rate);
    // Up to n samples (at most the outputs' length) into both outputs.
    void RenderBlock (float* left, float* right, int n, const juce::MidiBuffer& midi);
    // The value shown for a parameter of the current program, at most 8 characters.
    std::string ParameterText (int index) const;
    // The same text for value p of parameter index; it depends on nothing else.
    static std::string ValueText (int index, float p);
    // The oscillator half-period in samples of a note started on voice index i.
    float NotePeriod (int note, int voiceIndex) const;

    JX10Program& Current() { return programs[(size_t) currentProgram]; }
    const JX10Program& Current() const { return programs[(size_t) currentProgram]; }

    int32_t currentProgram = 0;
    std::array<JX10Program, kNumPrograms> programs {};
    std::array<float, 16> bendFactor {};
    float sampleRate = 44100.0f;
    std::array<JX10NoteEvent, kMaxEvents> events {};
    int32_t numEvents = 0;
    int32_t activeVoices = 0;
    std::array<JX10Voice, kNumVoices> voices {};

    float semitones = 0, cents = 0, tuneBase = 0, osc2Ratio = 0, cutoffOffset = 0, resonance = 0;
    float cutoffLfoDepth = 0, cutoffEnvDepth = 0, cutoffVelocity = 0, osc2Mix = 0, noiseLevel = 0, volumeTrim = 0;
    float ampAttack = 0, ampDecay = 0, ampSustain = 0, ampRelease = 0;
    float filtAttack = 0, filtDecay = 0, filtSustain = 0, filtRelease = 0;
    float lfoRate = 0, lfoStep = 0, vibratoDepth = 0, pwmDepth = 0, glideCoef = 0, glideBend = 0;
    int32_t velocityOff = 0;
    int32_t mode = 0;

    float cutoffSmoothed = 0;
    float lfoPhase = 0;
    int32_t tickCounter = 0;
    int32_t lastNote = 0;
    int32_t noiseSeed = 22222;

    float modWheel = 0, pressure = 0, cutoffWheel = 0, resonanceWheel = 1.0f, volume = 0.0005f;

private:
    void readMidi (const juce::MidiBuffer& midi);
    void addEvent (int channel, int note, int velocity);
    void handleNote (int channel, int note, int velocity);
    void releaseVoice (JX10Voice& v);
};
} // namespace strumvex
