#pragma once
// A stereo room response made from one 64-bit seed: decaying filtered noise under a spline envelope
// through random knots, plus early reflections. The seed's byte 7 is the room size, byte 6 the
// damping, byte 5 the reflections; all randomness comes from one juce::Random seeded with it, drawn
// in a fixed order, so a stored seed rebuilds the same response bit for bit. Frequencies assume
// 44100 Hz whatever the engine runs at. Allocates: drawing or loading thread only.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace strumvex
{
constexpr uint64_t DefaultReverbSeed = 0x26303F8FA0DEAAB4ull;

// A natural cubic spline (second derivative 0 at both ends) through ascending knots; outside them it
// continues as the tangent line at the nearer end knot.
class CubicSpline
{
public:
    /** x strictly ascending, at least three points. */
    void SetPoints (const std::vector<double>& x, const std::vector<double>& y, bool cubic = true);
    double Evaluate (double x) const;

private:
    std::vector<double> xs, ys, a, b, c;
    double b0 = 0.0, c0 = 0.0;
};

/** Writes the hold-and-decay envelope of 1 + round((R/20)^2) reflections into channel 0 of work;
    returns that count. */
int AddEarlyReflections (juce::Random& random, int reflections, float firstOffset, float spread,
                         juce::AudioBuffer<float>& work);

/** What a synthesis used: envelope knots (with the end knot) and early reflections. */
struct RoomSynthesisFigures
{
    int knots = 0;
    int reflections = 0;
};

/** Fills response with 2 channels of max(size, 1) x 512 samples. The sample rate is not used. */
void SynthesizeRoomResponse (uint64_t seed, double sampleRate, juce::AudioBuffer<float>& response,
                             RoomSynthesisFigures* figures = nullptr);
} // namespace strumvex
