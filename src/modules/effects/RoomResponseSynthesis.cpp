/*
 * Turns a 64-bit seed into two channels of noise shaped like a decaying room.
 * SynthesizeRoomResponse draws random knots, lets CubicSpline run a falling envelope through them,
 * filters noise under that envelope, then adds noise bursts whose outline comes from
 * AddEarlyReflections. One random generator is passed through all of it in a fixed sequence:
 * knots, noise for channel 0 and 1, reflections, burst noise for channel 0 and 1. An added,
 * dropped or moved draw changes everything after it, and so the sound of stored seeds.
 */
#include "modules/effects/RoomResponseSynthesis.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
void CubicSpline::SetPoints (const std::vector<double>& x, const std::vector<double>& y, bool)
{
    xs = x;
    ys = y;
    const size_t n = xs.size();
    a.assign (n, 0.0);
    b.assign (n, 0.0);
    c.assign (n, 0.0);
    // With fewer than three points there is no inner knot to solve for; a, b and c stay zero, so
    // between the knots Evaluate returns the y of the knot below.
    if (n < 3)
        return;

    // Tridiagonal system for b (the half second derivatives), ends fixed at 0: Thomas algorithm.
    std::vector<double> lower (n, 0.0), diag (n, 0.0), upper (n, 0.0), rhs (n, 0.0);
    diag[0] = 2.0;
    diag[n - 1] = 2.0;
    for (size_t i = 1; i + 1 < n; ++i)
    {
        lower[i] = (xs[i] - xs[i - 1]) / 3.0;
        diag[i] = 2.0 * (xs[i + 1] - xs[i - 1]) / 3.0;
        upper[i] = (xs[i + 1] - xs[i]) / 3.0;
        rhs[i] = (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]) - (ys[i] - ys[i - 1]) / (xs[i] - xs[i - 1]);
    }
    for (size_t i = 1; i < n; ++i)
    {
        const double m = lower[i] / diag[i - 1];
        diag[i] -= m * upper[i - 1];
        rhs[i] -= m * rhs[i - 1];
    }
    b[n - 1] = rhs[n - 1] / diag[n - 1];
    for (size_t i = n - 1; i-- > 0;)
        b[i] = (rhs[i] - upper[i] * b[i + 1]) / diag[i];

    for (size_t i = 0; i + 1 < n; ++i)
    {
        const double h = xs[i + 1] - xs[i];
        a[i] = (b[i + 1] - b[i]) / (3.0 * h);
        c[i] = (ys[i + 1] - ys[i]) / h - (2.0 * b[i] + b[i + 1]) * h / 3.0;
    }
    b0 = b[0];
    c0 = c[0];
    const double h = xs[n - 1] - xs[n - 2];
    a[n - 1] = 0.0;
    // Slope of the last segment at its right end, 3ah^2 + 2bh + c. With b zero there, Evaluate
    // continues past the last knot in a straight line.
    c[n - 1] = 3.0 * a[n - 2] * h * h + 2.0 * b[n - 2] * h + c[n - 2];
}

double CubicSpline::Evaluate (double x) const
{
    const size_t n = xs.size();
    if (n == 0)
        return 0.0;
    // lower_bound finds the first knot not below x, so the segment starts one knot earlier. An x
    // exactly on a knot is evaluated at the end of the segment to its left, and max keeps the
    // index at 0 for x at or before the first knot.
    const auto it = std::lower_bound (xs.begin(), xs.end(), x);
    const size_t i = (size_t) std::max<std::ptrdiff_t> (0, (it - xs.begin()) - 1);
    const double h = x - xs[i];
    if (x < xs[0])
        return (b0 * h + c0) * h + ys[0];
    if (x > xs[n - 1])
        return (b[n - 1] * h + c[n - 1]) * h + ys[n - 1];
    return ((a[i] * h + b[i]) * h + c[i]) * h + ys[i];
}

int AddEarlyReflections (juce::Random& random, int reflections, float firstOffset, float spread,
                         juce::AudioBuffer<float>& work)
{
    const int N = work.getNumSamples();
    const float r = (float) reflections / 20.0f;
    const int M = (int) std::floor (r * r + 0.5f);
    std::vector<float> positions, amplitudes;
    for (int i = 0; i <= M; ++i)
    {
        // The tenth power crowds the reflections towards firstOffset: a draw of 0.5 gives about
        // 0.001 of spread.
        positions.push_back (std::pow ((float) random.nextDouble(), 10.0f) * spread + firstOffset);
        if (i == 0)
            amplitudes.push_back (1.0f);
        else
        {
            const float u = (float) random.nextDouble();
            amplitudes.push_back (std::sqrt (u) / std::log ((float) (i + 1)));
        }
    }
    // Only the positions are sorted. The amplitudes keep their drawing order, so the full 1.0 goes
    // to the earliest reflection and later ones tend to be weaker, by 1 / log (i + 1).
    std::sort (positions.begin(), positions.end());

    float* w = work.getWritePointer (0);
    for (size_t k = 0; k < positions.size(); ++k)
    {
        const auto at = (int) std::floor (positions[k] * (float) N + 0.5f);
        if (at >= 0 && at < N)
            w[at] = amplitudes[k];
    }
    float level = 0.0f;
    for (int j = 0; j < N; ++j)
    {
        // A reflection louder than the current level restarts it; a quieter one disappears under
        // the decay. At 0.993 per sample the level halves in about 99 samples.
        level = w[j] > level ? w[j] : std::max (0.993f * level, w[j]);
        w[j] = level;
    }
    return M + 1;
}

void SynthesizeRoomResponse (uint64_t seed, double, juce::AudioBuffer<float>& response, RoomSynthesisFigures* figures)
{
    const int S = (int) ((seed >> 56) & 0xFF);
    const int D = (int) ((seed >> 48) & 0xFF);
    const int R = (int) ((seed >> 40) & 0xFF);
    const int N = std::max (S, 1) * 512;
    response.setSize (2, N);
    response.clear();
    juce::AudioBuffer<float> work (1, N);
    work.clear();
    juce::Random random ((juce::int64) seed);

    // Knots of the envelope: irregularly spaced, falling, ending at (1, 0).
    const int n = (int) (2.0f * std::sqrt ((float) (S + 1)));
    // For size 38, n is (int) 12.49 = 12 and the spacing 1/60. Size 0 gives n = 2, which with the
    // end knot makes the three points the spline needs.
    const double minimumSpacing = (double) ((1.0f / (float) n) / 5.0f);
    std::vector<double> xs, ys;
    for (int j = 0; j < n; ++j)
    {
        double x;
        bool tooClose;
        // This ends because the earlier knots block at most 2 / (5n) each, together under 0.4 of
        // the 0.9 range. Rejected draws also advance the generator.
        do
        {
            x = random.nextDouble() * 0.8999999761581421;
            tooClose = std::any_of (xs.begin(), xs.end(), [x, minimumSpacing] (double k) { return std::abs (x - k) < minimumSpacing; });
        } while (tooClose);
        xs.push_back (x);
        const auto A = (float) (1.0 - (double) j / (double) n);
        const float p = j > n / 2 ? (float) D / 30.0f + 0.5f : (float) D / 30.0f + 0.1f;
        ys.push_back ((double) std::pow (A, p));
    }
    xs.push_back (1.0);
    ys.push_back (0.0);
    // The y values were made in falling order, so sorting x alone pairs the highest with the
    // leftmost knot.
    std::sort (xs.begin(), xs.end());
    const int knots = (int) xs.size();

    CubicSpline spline;
    spline.SetPoints (xs, ys, true);
    float* envelope = work.getWritePointer (0);
    for (int k = 0; k < N; ++k)
        envelope[k] = (float) spline.Evaluate ((double) k / (double) N);

    // Darkening noise: a falling low-pass, then a fixed low shelf; one state across both channels.
    double ic1 = 0.0, ic2 = 0.0, jc1 = 0.0, jc2 = 0.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        float* out = response.getWritePointer (ch);
        for (int l = 0; l < N; ++l)
        {
            const int q = (int) ((1000LL * l) / N);
            // The cutoff falls in up to 1000 steps, from 6000 Hz to about 2200 Hz at q = 999.
            const double fc = 6000.0 * std::pow (0.999, (double) q);
            const double g = std::tan (juce::MathConstants<double>::pi * fc / 44100.0);
            const double x = (double) envelope[l] * (2.0 * random.nextDouble() - 1.0);
            const double a1 = 1.0 / (g * (g + 1.0) + 1.0);
            const double a2 = g * a1;
            const double a3 = g * a2;
            const double d = x - ic2;
            const double band = a1 * ic1 + a2 * d;
            const double low = ic2 + a2 * ic1 + a3 * d;
            ic1 = 2.0 * band - ic1;
            ic2 = 2.0 * low - ic2;
            const double w3 = low - jc2;
            const double w1 = 0.7503137768004396 * jc1 + 0.1976307721320534 * w3;
            const double w2 = jc2 + 0.1976307721320534 * jc1 + 0.052055451067506954 * w3;
            jc1 = 2.0 * w1 - jc1;
            jc2 = 2.0 * w2 - jc2;
            out[l] = (float) ((low + 0.9952623149688795 * w1 + 2.9810717055349722 * w2) / 50.0);
        }
    }

    // The envelope is used up; its buffer must be zero again because AddEarlyReflections writes
    // only the reflection samples before running its decay over the whole buffer.
    work.clear();
    const int reflectionCount = AddEarlyReflections (random, R, 0.005f, 0.25f, work);
    if (figures != nullptr)
        *figures = { knots, reflectionCount };
    const float* reflections = work.getReadPointer (0);
    for (int ch = 0; ch < 2; ++ch)
    {
        float* out = response.getWritePointer (ch);
        // Both channels share the burst outline but draw their own noise, which keeps left and
        // right different.
        for (int l = 0; l < N; ++l)
            out[l] = (float) ((double) out[l] + (double) reflections[l] * (2.0 * random.nextDouble() - 1.0));
    }
}
} // namespace strumvex
