#pragma once
// The passive bass/middle/treble tone stack of a valve amplifier as a third-order filter: the
// circuit's analog transfer function from its component values and control positions, taken to
// the sample rate by the bilinear transform without pre-warping, run in transposed direct form II.
// The middle control has a logarithmic taper, 10^(3.5 (m - 1)); bass and treble are linear. Controls
// are clamped to [0, 1]; changing them keeps the filter state.
//
// The coefficients are worked out in single or double precision (the filter itself runs in single).
// In single precision the bilinear sums lose the numerator's zero at DC: below about 200 Hz the gain
// can be off by half (at 80 Hz with every control at 0.5: 1.24 instead of 0.83). Double precision
// keeps the analog response.
//
// Plain numeric code: no allocation; a tone stack belongs to one thread.

namespace strumvex
{
class PassiveToneStack
{
public:
    struct Components
    {
        float r1, r2, r3, r4; // treble pot, bass pot, middle pot, slope resistor (ohms)
        float c1, c2, c3;     // farads
    };
    struct Coefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, b3 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    };

    enum class Precision
    {
        single,
        wide
    };

    // Controls at 0.5 each.
    PassiveToneStack (const Components& components, double sampleRate, Precision precision);

    void SetControls (float bass, float middle, float treble);
    float GetBass() const { return bass; }
    float GetMiddle() const { return middle; }
    float GetTreble() const { return treble; }
    const Coefficients& GetCoefficients() const { return k; }
    void Clear() { s1 = s2 = s3 = 0.0f; }

    float Process (float x)
    {
        const float y = k.b0 * x + s1;
        s1 = k.b1 * x + s2 - k.a1 * y;
        s2 = k.b2 * x + s3 - k.a2 * y;
        s3 = k.b3 * x - k.a3 * y;
        return y;
    }
    void Process (float* samples, int n)
    {
        for (int i = 0; i < n; ++i)
            samples[i] = Process (samples[i]);
    }
    // The gain at a frequency (Hz), for checks.
    double Magnitude (double frequency) const;

private:
    void update();

    // Control-independent products of the component values, in the working precision.
    template <typename T>
    struct Terms
    {
        void Compute (const Components& x);
        Coefficients Update (T c, float bass, float middle, float treble) const;

        T b1t, b1m, b1l, b1d;
        T b2t, b2m2, b2m, b2l, b2lm, b2d;
        T b3lm, b3m2, b3m, b3t, b3tm, b3tl;
        T a0d, a1m, a1l;
        T a2m, a2lm, a2m2, a2l, a2d;
        T a3lm, a3m2, a3m, a3l, a3d;
    };
    Terms<float> narrow {};
    Terms<double> wide {};
    Precision precision;
    double rate;
    float bass = 0.5f, middle = 0.5f, treble = 0.5f;
    Coefficients k;
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
};
} // namespace strumvex
