#pragma once
// Memoryless nonlinearities (hard clip, tanh) in three forms each: plain, and with first- or
// second-order antiderivative anti-aliasing (ADAA1, ADAA2). The anti-aliased forms replace f(x[n]) by
// divided differences of the antiderivatives F1 = integral of f and F2 = integral of F1 between
// consecutive samples, which suppresses the aliasing of the nonlinearity's harmonics at the price of
// half a sample (ADAA1) or one sample (ADAA2) of delay. Samples are 32-bit; the arithmetic is 64-bit.
//
// A waveshaper is a nonlinearity template over an anti-aliasing strategy: HardClip<ADAA1>,
// TanhNL<ADAA2> and so on. Users call it through BaseNL.
//
// Audio thread: prepare, reset and process allocate nothing.
namespace strumvex
{
class BaseNL
{
public:
    virtual ~BaseNL() = default;
    // Clears the anti-aliasing state; the rate and size are not used otherwise.
    virtual void prepare (double sampleRate, int blockSize) = 0;
    // Replaces every sample in place; a count of 0 or less does nothing.
    virtual void process (float* samples, int count) = 0;
};

// The plain strategy: y = f(x). Declares the nonlinearity and its antiderivatives (F1(0) = F2(0) = 0).
class StandardNL
{
public:
    virtual ~StandardNL() = default;
    virtual void reserved() {}
    virtual void reset() {}
    virtual double processSample (double x) { return f (x); }
    // A second one-sample step: the plain form's is its processSample.
    virtual double differenceStep (double x) { return processSample (x); }
    virtual double f (double x) const = 0;
    virtual double F1 (double x) const = 0;
    virtual double F2 (double x) const = 0;
};

class ADAA1 : public StandardNL
{
public:
    static constexpr double kTolerance = 1.0e-7;

    void reset() override
    {
        x1 = 0.0;
        F1x1 = 0.0;
    }
    double processSample (double x) override;
    // The first divided difference of sqrt(1 + x^2) between x and the previous input, whatever the
    // nonlinearity; stores x as the previous input.
    double differenceStep (double x) override;

protected:
    double callF (double x) const { return f (x); }
    double callF1 (double x) const { return F1 (x); }

    double x1 = 0.0;   // previous input
    double F1x1 = 0.0; // F1 of the previous input
};

class ADAA2 : public ADAA1
{
public:
    void reset() override
    {
        ADAA1::reset();
        x2 = 0.0;
        F2x1 = 0.0;
        d1 = 0.0;
    }
    double processSample (double x) override;

protected:
    double callF2 (double x) const { return F2 (x); }

    double x2 = 0.0;   // the input before x1
    double F2x1 = 0.0; // F2 of the previous input
    double d1 = 0.0;   // the previous first divided difference
};

// The functions themselves, shared by every strategy.
struct HardClipFunctions
{
    static double f (double x);
    static double F1 (double x);
    static double F2 (double x);
};

struct TanhFunctions
{
    static double f (double x);
    // ln cosh x, without overflow or loss of precision for large |x|.
    static double F1 (double x);
    // The second antiderivative, through the dilogarithm (odd, F2(0) = 0).
    static double F2 (double x);
};

template <typename Strategy, typename Functions>
class Waveshaper : public BaseNL, public Strategy
{
public:
    void prepare (double, int) override { Strategy::reset(); }
    void process (float* samples, int count) override
    {
        for (int i = 0; i < count; ++i)
            samples[i] = (float) Strategy::processSample ((double) samples[i]);
    }
    double f (double x) const override { return Functions::f (x); }
    double F1 (double x) const override { return Functions::F1 (x); }
    double F2 (double x) const override { return Functions::F2 (x); }
};

template <typename Strategy>
class HardClip : public Waveshaper<Strategy, HardClipFunctions>
{
};

template <typename Strategy>
class TanhNL : public Waveshaper<Strategy, TanhFunctions>
{
};
} // namespace strumvex
