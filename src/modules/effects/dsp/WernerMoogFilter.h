#pragma once
// A resonant four-pole low-pass modelled as a generalised ladder: two cascaded state-variable
// filters with a common damping r, the output fed back negatively into the input with the gain
// 4 k r^2, written as a four-state linear system and discretised with the trapezoidal rule (bilinear
// transform with pre-warping) at an oversampled rate, with tanh saturation on three of the states.
// States: x0 band-pass and x1 negated low-pass of the first filter, x2 band-pass and x3 negated
// low-pass of the second; the output is y = -x3. Matrices are 4 by 4 floats stored column by column.
//
// Audio thread: Prepare, Discretise and ProcessSample allocate nothing.
#include "modules/effects/dsp/Oversampling.h"

#include <array>
#include <cstdint>

namespace strumvex
{
struct Matrix4
{
    std::array<float, 16> m {}; // column by column: m[column * 4 + row]

    float& operator() (int row, int column) { return m[(size_t) (column * 4 + row)]; }
    float operator() (int row, int column) const { return m[(size_t) (column * 4 + row)]; }

    static Matrix4 Identity();
    Matrix4 operator* (const Matrix4& other) const;
    std::array<float, 4> operator* (const std::array<float, 4>& v) const;
    Matrix4 operator* (float s) const;
    Matrix4 operator+ (const Matrix4& other) const;
    Matrix4 operator- (const Matrix4& other) const;
    // The inverse by cofactors and the determinant.
    Matrix4 Inverse() const;
};

class WernerMoogFilter
{
public:
    static constexpr int kNumOrders = 5; // factors 1, 2, 4, 8, 16

    WernerMoogFilter();

    // Designs every oversampler for the base rate and clears the state.
    void Prepare (float sampleRate);
    // Rebuilds A's r and k entries and the discrete system for the pre-warp argument w.
    void Discretise (float r, float k, float w);
    void SetDrive (float newDrive);
    // One base-rate sample through the oversampled system.
    float ProcessSample (float x);

    int Order() const { return order; }
    float Drive() const { return drive; }
    float MakeUp() const { return makeUp; }
    float G() const { return g; }
    const std::array<float, 4>& State() const { return state; }

    Matrix4 A;
    std::array<float, 4> B { 1.0f, 0.0f, 0.0f, 0.0f };
    std::array<float, 4> C { 0.0f, 0.0f, 0.0f, -1.0f }; // a row vector
    Matrix4 Ad;
    std::array<float, 4> Bd {};
    std::array<float, 4> Cd {}; // a row vector
    float Dd = 0.0f;

private:
    BaseOversampling& oversampler();

    float g = 0.0f;
    std::array<float, 4> state {};
    float drive = 1.0f;
    float inverseDrive = 1.0f;
    float makeUp = 1.0f;
    int32_t order = 1;
    Oversampling<1, 4> oversampler1;
    Oversampling<2, 4> oversampler2;
    Oversampling<4, 4> oversampler4;
    Oversampling<8, 4> oversampler8;
    Oversampling<16, 4> oversampler16;
};
} // namespace strumvex
