#pragma once
// Small measures of test signals: the amplitude of one frequency, the frequency of a tone, peaks,
// tone generators, the reference convolution. Compiled optimised in the test support library: the
// test programs' own code is not.
#include <cstddef>
#include <vector>

namespace strumvex::test
{
// The amplitude of the component at frequency hz in x (a sine of amplitude a gives about a when the
// length holds whole periods).
double ToneAmplitude (const std::vector<float>& x, double hz, double sampleRate, size_t begin = 0);

// The frequency of a tone from its rising zero crossings (interpolated) in x[begin..]; 0 when fewer
// than two are found.
double ZeroCrossingFrequency (const std::vector<float>& x, double sampleRate, size_t begin = 0);

double ToDecibels (double ratio);

std::vector<float> Sine (double hz, double amplitude, double sampleRate, size_t length);

float Peak (const std::vector<float>& x, size_t begin = 0);

// The magnitude of one frequency in x, Hann-windowed (a single-bin DFT).
double BinMagnitude (const std::vector<float>& x, double rate, double frequency);

// The frequency of the strongest component between low and high, the single bin swept in steps.
double PeakFrequency (const std::vector<float>& x, double rate, double low, double high, double step);

// The lag in [0, maxLag) at which y correlates best with x (the largest sum of x[i] y[i + lag]); 0
// when no lag correlates positively.
int BestLag (const std::vector<float>& x, const std::vector<float>& y, int maxLag);

// The reference convolution: y[t] = sum_k x[t - k] h[k], in double, as long as x.
std::vector<double> DirectConvolution (const std::vector<float>& x, const std::vector<float>& h);
} // namespace strumvex::test
