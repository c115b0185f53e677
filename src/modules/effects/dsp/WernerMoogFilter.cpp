/*
 * Runs a four-state filter at an oversampled rate, using a small matrix type to turn its
 * continuous equations into a per-sample update. Discretise derives Ad, Bd and Cd from A, B and C,
 * and SetDrive sets the saturation level; ProcessSample then upsamples one input, steps the state
 * through the oversampled buffer in place and downsamples the result. The state carries over
 * between calls, so samples must come in order. Prepare clears that state but leaves the drive and
 * the discrete system as they were.
 */
#include "modules/effects/dsp/WernerMoogFilter.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
Matrix4 Matrix4::Identity()
{
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        r (i, i) = 1.0f;
    return r;
}

Matrix4 Matrix4::operator* (const Matrix4& o) const
{
    Matrix4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += (*this) (row, k) * o (k, c);
            r (row, c) = sum;
        }
    return r;
}

std::array<float, 4> Matrix4::operator* (const std::array<float, 4>& v) const
{
    std::array<float, 4> r {};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            r[(size_t) row] += (*this) (row, c) * v[(size_t) c];
    return r;
}

Matrix4 Matrix4::operator* (float s) const
{
    Matrix4 r = *this;
    for (auto& x : r.m)
        x *= s;
    return r;
}

Matrix4 Matrix4::operator+ (const Matrix4& o) const
{
    Matrix4 r = *this;
    for (size_t i = 0; i < 16; ++i)
        r.m[i] += o.m[i];
    return r;
}

Matrix4 Matrix4::operator- (const Matrix4& o) const
{
    return *this + o * -1.0f;
}

Matrix4 Matrix4::Inverse() const
{
    // The 3 by 3 minor of (row, column), by the rule of Sarrus on the remaining rows and columns.
    const auto minor = [this] (int row, int column) {
        int rows[3], columns[3];
        for (int i = 0, n = 0; i < 4; ++i)
            if (i != row)
                rows[n++] = i;
        for (int i = 0, n = 0; i < 4; ++i)
            if (i != column)
                columns[n++] = i;
        const auto e = [&] (int i, int j) { return (*this) (rows[i], columns[j]); };
        return e (0, 0) * (e (1, 1) * e (2, 2) - e (1, 2) * e (2, 1)) - e (0, 1) * (e (1, 0) * e (2, 2) - e (1, 2) * e (2, 0))
               + e (0, 2) * (e (1, 0) * e (2, 1) - e (1, 1) * e (2, 0));
    };
    Matrix4 cofactors;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            cofactors (row, column) = ((row + column) % 2 == 0 ? 1.0f : -1.0f) * minor (row, column);
    // Expansion along row 0 reuses the cofactors already computed. The result must not be 0, since
    // every entry of the inverse is divided by it.
    float determinant = 0.0f;
    for (int column = 0; column < 4; ++column)
        determinant += (*this) (0, column) * cofactors (0, column);
    Matrix4 inverse;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            inverse (row, column) = cofactors (column, row) / determinant; // the adjugate over the determinant
    return inverse;
}

// Sets the entries that stay fixed. Discretise rewrites only (0, 0), (2, 2) and (0, 3), and the
// others keep the 0 of Matrix4's initialiser. Ad, Bd and Cd are also 0 until Discretise runs, so
// until then the filter loop produces zeros.
WernerMoogFilter::WernerMoogFilter()
{
    // Columns (-2r, -1, 0, 0), (1, 0, -1, 0), (0, 0, -2r, -1), (4kr^2, 0, 1, 0) with r = k = 0.
    A (1, 0) = -1.0f;
    A (0, 1) = 1.0f;
    A (2, 1) = -1.0f;
    A (3, 2) = -1.0f;
    A (2, 3) = 1.0f;
}

// The choice must agree with the 1 << order steps that ProcessSample makes in the chosen buffer:
// order 3 pairs oversampler8 with 8 steps. This holds for orders 0 to 4, with order 1 taking the
// default branch.
BaseOversampling& WernerMoogFilter::oversampler()
{
    switch (order)
    {
        case 0: return oversampler1;
        case 2: return oversampler4;
        case 3: return oversampler8;
        case 4: return oversampler16;
        default: return oversampler2;
    }
}

void WernerMoogFilter::Prepare (float sampleRate)
{
    oversampler1.Prepare (sampleRate);
    oversampler2.Prepare (sampleRate);
    oversampler4.Prepare (sampleRate);
    oversampler8.Prepare (sampleRate);
    oversampler16.Prepare (sampleRate);
    state = {};
}

void WernerMoogFilter::Discretise (float r, float k, float w)
{
    g = std::tan (w);
    A (0, 0) = -2.0f * r;
    A (2, 2) = -2.0f * r;
    // Feedback also lowers the pass band: for a constant input u the continuous linear equations
    // settle at x3 = -u / (1 + 4kr^2), so r = 1 and k = 0.5 give a gain of 1/3.
    A (0, 3) = 4.0f * k * r * r;
    const Matrix4 I = Matrix4::Identity();
    const Matrix4 inverse = (I - A * g).Inverse();
    const Matrix4 inverseA = inverse * A;
    // Equal to (I - gA)^-1 (I + gA), the trapezoidal step, but with a single inverse and product.
    // For a single pole A = -1 and g = 0.5 it gives 1 - 0.667 = 0.333, the same as 0.5 / 1.5.
    Ad = I + inverseA * (2.0f * g);
    const auto inverseB = inverse * B;
    for (size_t i = 0; i < 4; ++i)
        Bd[i] = 2.0f * g * inverseB[i];
    // This sum equals (I - gA)^-1 itself, so Cd is the row C times that inverse.
    const Matrix4 output = I + inverseA * g;
    for (int column = 0; column < 4; ++column)
    {
        float sum = 0.0f;
        for (int row = 0; row < 4; ++row)
            sum += C[(size_t) row] * output (row, column);
        Cd[(size_t) column] = sum;
    }
    // The plain feed-through C B, 0 for this B and C: the output has no direct term, so the gain at
    // low frequencies falls a little at the top of the cutoff range (0.99 at 10 kHz, 0.91 at 20 kHz).
    Dd = C[0] * B[0] + C[1] * B[1] + C[2] * B[2] + C[3] * B[3];
}

// The drive must be above 0, as its reciprocal scales the saturated states. The make-up gain is
// drive^0.75 but never below 1: drive 16 gives 8, and drive 0.5 gives 1.
void WernerMoogFilter::SetDrive (float newDrive)
{
    drive = newDrive;
    inverseDrive = 1.0f / drive;
    makeUp = std::max (std::pow (drive, 0.75f), 1.0f);
}

float WernerMoogFilter::ProcessSample (float x)
{
    // A non-finite sample enters as silence, and a system that overflowed starts again from rest
    // (the oversamplers' filters too, which Prepare keeps), so one bad sample never silences it.
    if (! std::isfinite (x))
        x = 0.0f;
    auto& o = oversampler();
    o.Upsample (x);
    float* buffer = o.Buffer();
    const int n = 1 << order;
    for (int i = 0; i < n; ++i)
    {
        const float u = buffer[i];
        auto c = Ad * state;
        for (size_t j = 0; j < 4; ++j)
            c[j] += Bd[j] * u;
        // The output reads the state from before this step, so it must be computed before the
        // state is replaced below.
        const float y = Cd[0] * state[0] + Cd[1] * state[1] + Cd[2] * state[2] + Cd[3] * state[3] + Dd * u;
        // Dividing by the drive keeps small values almost unchanged and limits these three states
        // to 1 / drive: with drive 2, a value of 1 becomes 0.964 / 2 = 0.482. State 1 passes
        // through linearly and has no such limit.
        state = { std::tanh (drive * c[0]) * inverseDrive, c[1], std::tanh (drive * c[2]) * inverseDrive,
                  std::tanh (drive * c[3]) * inverseDrive };
        buffer[i] = y * makeUp;
    }
    const float out = o.Downsample();
    if (std::isfinite (out))
        return out;
    // Without this a NaN in the state would feed back through Ad into every later sample.
    state = {};
    o.Reset();
    return 0.0f;
}
} // namespace strumvex
