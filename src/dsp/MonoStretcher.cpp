#include "dsp/MonoStretcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace strumvex
{
namespace
{
using Ring = MonoStretcher::StretchRing;

constexpr int kLength = MonoStretcher::kRingLength;
// Samples without an insertion search after one found no room in the ring.
constexpr int kRoomlessSearchHold = 128;

int RoundHalfUp (float x)
{
    return (int) std::floor (x + 0.5f);
}

double NoteFrequency (double note)
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

// Sum over k = -half..half of (1000 a[k] - 1000 b[k])^2, each term in single precision.
double Distance (const Ring& ring, int a, int b, int half)
{
    double sum = 0.0;
    for (int k = -half; k <= half; ++k)
    {
        const float d = 1000.0f * ring[a + k] - 1000.0f * ring[b + k];
        sum += (double) (d * d);
    }
    return sum;
}

// The candidate j in [from, end) whose window of +-20 samples is nearest to the one at centre (the
// first on ties); -1 when the range is empty.
int NearestWindow (const Ring& ring, int centre, int from, int end)
{
    double best = 0.0;
    int nearest = -1;
    for (int j = from; j < end; ++j)
    {
        const double d = Distance (ring, centre, j, 20);
        if (nearest < 0 || d < best)
        {
            best = d;
            nearest = j;
        }
    }
    return nearest;
}

// Softens a splice at logical index i (only well inside the valid samples).
void Smooth (Ring& r, int i, int count)
{
    if (i < 3 || i + 3 >= count)
        return;
    r[i] = (r[i - 1] + r[i + 1]) / 2.0f;
    r[i - 1] = (r[i - 2] + r[i]) / 2.0f;
    r[i + 1] = (r[i] + r[i + 2]) / 2.0f;
    r[i - 2] = (r[i - 1] + r[i - 3]) / 2.0f;
    r[i + 2] = (r[i + 1] + r[i + 3]) / 2.0f;
}

// The segment [u, o) to duplicate when shifting up; false when no candidate was measured.
bool FindInsertion (const Ring& r, float m, int n, float P, int& u, int& o)
{
    double best = std::numeric_limits<double>::max();
    bool measured = false;
    if (P > 20.0f && P < 1500.0f)
    {
        const int s = std::max (20, (int) (m - 0.5f * P));
        if ((float) s < m)
        {
            const int lagMin = RoundHalfUp (0.96f * P);
            const int lagMax = (int) (P / 0.96f);
            const int Pr = RoundHalfUp (P);
            const float tolerance = 0.049f * P;
            const int end = n - 20;
            for (int i = s; (float) i < m; ++i)
                for (int j = i + lagMin; j < std::min (end, i + lagMax); ++j)
                {
                    if ((float) ((j - i) % Pr) > tolerance)
                        continue;
                    const double d = Distance (r, i, j, 19);
                    if (! measured || d < best)
                    {
                        best = d;
                        u = i;
                        o = j;
                    }
                    measured = true;
                }
        }
        if (measured)
            return true;
    }
    const int s = std::max (20, (int) (m - 10.0f));
    if ((float) s >= m)
        return false;
    const int j = NearestWindow (r, s, s + 20, std::min (n - 20, s + 631));
    if (j < 0)
        return false;
    u = s;
    o = j;
    return true;
}

// Moves the valid samples from logical index from on by delta (either way); count is the fill.
void MoveTail (Ring& r, int from, int count, int delta)
{
    if (delta > 0)
        for (int i = count - 1; i >= from; --i)
            r[i + delta] = r[i];
    else
        for (int i = from; i < count; ++i)
            r[i + delta] = r[i];
}
} // namespace

void MonoStretcher::Prepare (int, int rate)
{
    sampleRate = rate;
    const auto f40 = (float) NoteFrequency (40.0);
    const auto fs = (float) rate;
    ring.keepLength = RoundHalfUp (1.5f * fs / f40);
    ring.insertThreshold = RoundHalfUp (2.0f * fs / f40);
    ring.dropThreshold = RoundHalfUp (3.0f * fs / f40);
    ring.samples.fill (0.0f);
    ring.base = 0;
    ring.searchHold = 0;
    ring.fill = ring.keepLength + 100;
    ring.readPosition = (float) ring.keepLength;
}

void MonoStretcher::Process (float* samples, int count, float note, float semitones)
{
    if (std::abs (semitones) < 0.1f)
        semitones = 0.0f;
    smoothedShift = (float) (0.95 * (double) smoothedShift + 0.05 * (double) semitones);
    const auto ratio = (float) std::pow (2.0, (double) std::clamp (smoothedShift, -24.0f, 24.0f) / 12.0);
    const float period = note >= 28.0f && note < 127.0f ? (float) (sampleRate / NoteFrequency (note)) : 0.0f;
    for (int i = 0; i < count; ++i)
        samples[i] = ProcessSample (ring, samples[i], ratio, period);
}

float MonoStretcher::ProcessSample (StretchRing& r, float x, float ratio, float P)
{
    // Write, the overflow guard first: a full ring falls back by 2400 samples.
    int w = r.fill;
    if (w >= kLength - 1)
        w -= 2400;
    r[w] = x;
    int count = w + 1;

    if (ratio < 1.0f && w >= r.dropThreshold)
    {
        if (P > 10.0f)
        {
            if (r.readPosition + P + 3.0f < (float) count)
                r.readPosition += P;
        }
        else
        {
            const int u = (int) (r.readPosition + 10.0f);
            const int candidatesEnd = std::min (w - 19, u + 631);
            if (u >= 20 && u < std::min (w - 19, (int) (r.readPosition + 11.0f)))
            {
                const int j = NearestWindow (r, u, u + 20, candidatesEnd);
                if (j > u && u > 0 && j + 3 <= w && j - u <= kMaxSplice - 1 && j <= kLength - 1)
                {
                    MoveTail (r, j, count, u - j);
                    count -= j - u;
                    Smooth (r, u, count);
                    Smooth (r, j, count);
                }
            }
        }
    }
    else if (ratio > 1.0f && (float) count - r.readPosition <= (float) (r.insertThreshold + 30) && r.searchHold > 0)
        --r.searchHold;
    else if (ratio > 1.0f && (float) count - r.readPosition <= (float) (r.insertThreshold + 30))
    {
        int u = 0, o = 0;
        if (! FindInsertion (r, r.readPosition, count, P, u, o))
        {
            const int t = RoundHalfUp (r.readPosition);
            u = std::max (t, 100) - 100;
            o = std::min (t + 100, count - 5);
        }
        const int d = o - u;
        // Only while the ring keeps room for it.
        if (u >= 0 && o > u && o + 3 < count && d <= kMaxSplice - 1 && o + d <= kLength - 1 && count + d < kLength)
        {
            // The segment [u, o) is followed by a copy of itself: the tail from o moves up by d, and
            // since it begins with the samples after the segment, the copy is read from below.
            MoveTail (r, o, count, d);
            for (int i = 0; i < d; ++i)
                r[o + i] = r[u + i];
            count += d;
            Smooth (r, u, count);
            Smooth (r, o, count);
        }
        else if (count + d >= kLength)
            r.searchHold = kRoomlessSearchHold; // above 48 kHz the ring can lack room: search less often
    }

    r.readPosition += ratio;

    float y = 0.0f;
    const int i = (int) r.readPosition;
    const float f = r.readPosition - (float) i;
    if (i == 0)
        y = r[0];
    else if (i > 0 && i + 1 < count)
    {
        const float c = (r[i + 1] - r[i - 1]) / 2.0f;
        const float v = r[i] - r[i + 1];
        const float wv = c + v;
        const float a = wv + v + (r[i + 2] - r[i]) / 2.0f;
        y = ((a * f - (wv + a)) * f + c) * f + r[i];
    }

    // Keep only keepLength whole samples behind the read position.
    if (r.readPosition - 1.0f > (float) r.keepLength && count >= 1)
    {
        const int drop = std::min ((int) std::ceil (r.readPosition - 1.0f - (float) r.keepLength), count);
        r.base += (uint32_t) drop;
        count -= drop;
        r.readPosition -= (float) drop;
    }
    r.fill = count;
    return y > -100.0f && y < 100.0f ? y : 0.0f;
}
} // namespace strumvex
