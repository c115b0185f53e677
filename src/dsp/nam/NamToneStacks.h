/*
 * Gives callers one interface for tone controls, with two implementations that hold their own knob
 * state. Each remembers, per knob, an eased value and the one SetParams last applied, and compares
 * the two to skip needless recalculation. Setters change the filters or the circuit, and Process
 * runs those over the caller's buffer, overwriting it.
 */
#pragma once
// The tone stacks that follow the neural amp model: a plain three-band equaliser and the passive
// three-knob circuit of eleven valve amplifiers. Controls run 0..1; SetParams smooths them once per
// block, the single setters take effect at once. Nothing here allocates after construction.

#include "dsp/PassiveToneStack.h"
#include "dsp/nam/CookbookFilters.h"

#include <cstdint>

class AbstractToneStack
{
public:
    // Virtual so that an implementation can be deleted through a pointer to this class.
    virtual ~AbstractToneStack() = default;
    virtual void Process (float* samples, int count) = 0;
    virtual void SetParams (float bass, float middle, float treble) = 0;
    virtual void SetBass (float value) = 0;
    virtual void SetMiddle (float value) = 0;
    virtual void SetTreble (float value) = 0;
};

class BasicNamToneStack final : public AbstractToneStack
{
public:
    explicit BasicNamToneStack (double sampleRate);
    void Process (float* samples, int count) override;
    void SetParams (float bass, float middle, float treble) override;
    void SetBass (float value) override;
    void SetMiddle (float value) override;
    void SetTreble (float value) override;

    const recursive_linear_filter::Peaking& MiddleFilter() const { return middleFilter; }

private:
    double sampleRate;
    float smoothedBass = 0.5f, smoothedMiddle = 0.5f, smoothedTreble = 0.5f;
    // These start outside 0..1, so no smoothed control can equal them and the first SetParams sets
    // every band.
    float appliedBass = -0.5f, appliedMiddle = -0.5f, appliedTreble = -0.5f;
    recursive_linear_filter::LowShelf bassFilter;
    recursive_linear_filter::Peaking middleFilter;
    recursive_linear_filter::HighShelf trebleFilter;
};

struct ToneStackModel
{
    const char* label;
    // The first seven values go into the circuit; gain scales its output afterwards.
    float r1, r2, r3, r4, c1, c2, c3, gain;
};
// Without extern here, the const array would be private to the source file that defines it.
extern const ToneStackModel ToneStackModels[11];

class ToneStack final : public AbstractToneStack
{
public:
    ToneStack (int modelIndex, double sampleRate);
    void SetModel (int modelIndex);
    // Updates the circuit without comparing against the applied values. SetModel, SetParams and
    // the single setters all go through it.
    void UpdateCoefficients (float bass, float middle, float treble);

    void Process (float* samples, int count) override;
    void SetParams (float bass, float middle, float treble) override;
    void SetBass (float value) override { UpdateCoefficients (value, currentMiddle, currentTreble); }
    void SetMiddle (float value) override { UpdateCoefficients (currentBass, value, currentTreble); }
    void SetTreble (float value) override { UpdateCoefficients (currentBass, currentMiddle, value); }

    float CurrentBass() const { return currentBass; }
    float CurrentMiddle() const { return currentMiddle; }
    float CurrentTreble() const { return currentTreble; }
    // Counts UpdateCoefficients calls, including the one inside SetModel, so it is already 1 after
    // construction.
    int UpdateCount() const { return updates; }

private:
    double sampleRate;
    std::uint8_t modelIndex = 0;
    float appliedBass = -0.5f, appliedMiddle = -0.5f, appliedTreble = -0.5f;
    // Both the smoothing state and the knob positions given to the circuit; the single setters
    // pass two of them back unchanged to move just one knob.
    float currentBass = 0.5f, currentMiddle = 0.5f, currentTreble = 0.5f;
    float outputLevel = 1.0f;
    // Refreshed from the table by SetModel, so it matches modelIndex.
    float modelGain = 1.0f;
    strumvex::PassiveToneStack circuit;
    int updates = 0;
};
