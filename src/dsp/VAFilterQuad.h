#pragma once
// A four-stage resonant virtual-analog ladder of VAOnePoleFilter stages with a five-tap output mix
// (low-pass, band-pass and high-pass responses of two or four poles) and an optional tanh drive after
// the mix. Double precision unless a step says float.
//
// The owner sets sampleRate in every stage and here, samplePeriod, alpha0 = 1, the mix, cutoff,
// resonanceMod, baseK (SetResonance), the stages' lowPassOut and type before the first
// UpdateCoefficients, and drive and driveBoost before processing.
//
// Pure numerics: Process and UpdateCoefficients allocate nothing and take no lock.
#include "dsp/VAOnePoleFilter.h"

#include <array>

namespace strumvex
{
class VAFilterQuad
{
public:
    // Responses: 1 two-pole low-pass, 2 four-pole band-pass, 3 two-pole band-pass, 4 four-pole
    // high-pass, 5 two-pole high-pass, anything else four-pole low-pass.
    static constexpr double kMaxK = 3.88;

    virtual ~VAFilterQuad() = default;

    // Clears the integrators and feedback inputs of the four stages.
    void Reset();
    // baseK = r * 3.88; the next UpdateCoefficients runs whatever the cutoff.
    void SetResonance (double r);
    // Skipped when the cutoff is the cached one and resonanceMod is 0.
    void UpdateCoefficients();
    double Process (double x);

    std::array<VAOnePoleFilter, 4> stages {};
    int type = 0;
    double cachedCutoff = -1.0;
    double baseK = 0.0;
    double k = 0.0;
    double gammaTotal = 0.0;
    double alpha0 = 1.0;
    double mixA = 0.0, mixB = 0.0, mixC = 0.0, mixD = 0.0, mixE = 0.0;
    double cutoff = 1000.0;
    double resonanceMod = 0.0;
    double sampleRate = 44100.0;
    double samplePeriod = 1.0 / 44100.0;
    double drive = 0.0;
    double driveBoost = 0.0;
};
} // namespace strumvex
