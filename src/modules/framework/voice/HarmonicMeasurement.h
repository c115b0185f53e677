#pragma once
// Measuring the first eleven harmonics of a note in a magnitude spectrum, and the brightness measure
// of a voice. Pure functions for the audio and tracker threads: no allocation, no locks.
#include "modules/framework/voice/OstinelFrame.h"

namespace strumvex
{
// Brightness over a[1] to a[11] (a[0] is not read): 0 when the compressed spectral centroid lies at or
// below the fourth harmonic, 1 at the sixth.
float BrightnessOfAmplitudes (const float a[12]);
float BrightnessOfPartials (const Partial p[kNumPartials]);

// Samples harmonics 1 to 11 of frequency in a spectrum of numBins magnitudes, interpolating between
// neighbouring bins; harmonics at or above 20 kHz, beyond the spectrum, or of a frequency that is not a
// positive number count as 0. Writes the 11 partial records to out when out is not null and returns the
// level 200 x sqrt(sum of the values).
float MeasureHarmonics (float frequency, const float* spectrum, int numBins, double binsPerHz, double scale,
                        Partial* out);
// The same at the voice's newest pitch, taking per harmonic the larger of two spectra of numBins
// magnitudes each (spectrumB may be null).
float MeasureHarmonicsMax (const OstinelFrame::Voice& voice, const float* spectrumA, const float* spectrumB,
                           int numBins, double binsPerHz, double scale, Partial* out);
// Measures the harmonics of pitch and gives the voice one update step from them.
void UpdateVoiceFromSpectrum (OstinelFrame::Voice& voice, float pitch, const float* spectrum, int numBins,
                              float binsPerHz, float scale, float riseFactor);
} // namespace strumvex
