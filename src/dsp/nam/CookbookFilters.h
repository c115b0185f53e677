#pragma once
// Second-order recursive filters with the Audio EQ Cookbook's shelving and peaking coefficients,
// normalised by a0 and run in direct form I, one channel in place.

namespace recursive_linear_filter
{
class Biquad
{
public:
    void Process (float* samples, int count);
    void Reset() { x1 = x2 = y1 = y2 = 0.0; }
    double B0() const { return b0; }
    double B1() const { return b1; }
    double B2() const { return b2; }
    double A1() const { return a1; }
    double A2() const { return a2; }

protected:
    void Set (double nb0, double nb1, double nb2, double na0, double na1, double na2);

private:
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

class LowShelf final : public Biquad
{
public:
    void SetParams (double sampleRate, double frequency, double q, double gainDb);
};

class HighShelf final : public Biquad
{
public:
    void SetParams (double sampleRate, double frequency, double q, double gainDb);
};

class Peaking final : public Biquad
{
public:
    void SetParams (double sampleRate, double frequency, double q, double gainDb);
};
} // namespace recursive_linear_filter
