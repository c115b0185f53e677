#pragma once
// The spectrum front end of the guitar recognisers: a short-time Fourier transform whose window, FFT size and
// hop scale with the sample-rate family, so that the 1024 bins analysed keep the width of 44100 or 48000 Hz
// (5.38330078125 or 5.859375 Hz) at 1, 2 or 4 times those rates. Rates not within 200 Hz of one of them get
// no front end: the recogniser then produces no frames.
//
// Shared through std::shared_ptr: a recogniser holds one, and whoever runs a frame holds its own reference
// for the call, so a front end replaced meanwhile lives until that call ends. Create allocates; GetSpectrum
// allocates nothing and takes no lock. One thread at a time (the tracker's worker).

#include "dsp/STFT.h"

#include <memory>

namespace strumvex
{

/** The rate family of a sample rate: familyRate 44100 or 48000 and the multiple 1, 2 or 4; both 0 when the
    rate is in no family. The 44.1 kHz family is tested first; a difference of exactly 200 Hz still matches. */
struct SpectrumFamily
{
    int familyRate = 0;
    int multiple = 0;

    bool supported() const { return familyRate != 0; }
};

SpectrumFamily ChooseSpectrumFamily (double sampleRate);

/** What the caller keeps between frames beside its front end. */
struct SpectrumFrameTiming
{
    int samplesSinceFrame = 0; // samples received since the last frame
    float inputRms = 0.0f;     // of the analysis window at the last frame
    double frameMs = 5.8;      // input consumed by the last frame, in milliseconds
};

class GuitarSpectrumProcessor
{
public:
    static constexpr int binCount = 1024;
    /** Analysis window lengths at 44100 Hz: about 26 ms for single notes, about 46 ms for chords, whose
        low strings need the finer frequency resolution. Other rates scale them with the rate. */
    static constexpr int singleNoteWindow = 1152, chordWindow = 2048;

    /** A front end for the rate with a window of baseWindow samples at 44100 Hz (scaled to the rate), or
        null when the rate is in no family (or memory ran out). A given transform of the front end's size is
        shared instead of making one (front ends whose frames run one after another on one thread). */
    static std::shared_ptr<GuitarSpectrumProcessor> Create (double sampleRate, int baseWindow = singleNoteWindow,
                                                            std::shared_ptr<PaddedTransform> transform = nullptr);

    GuitarSpectrumProcessor (double sampleRate, SpectrumFamily family, int baseWindow = singleNoteWindow,
                             std::shared_ptr<PaddedTransform> transform = nullptr);

    /** Pushes count samples multiplied by gain. When a hop is complete, writes the frame's spectrum (1024
        values, each twice a bin's magnitude) into spectrum and secondSpectrum, the bin width into both
        widths, the window's level and the frame's duration into timing, and returns true. Before that it
        returns false and writes nothing but the sample count. A caller without use for the copy passes a
        null secondSpectrum. */
    bool GetSpectrum (const float* samples, int count, float gain, float* spectrum, float* secondSpectrum,
                      double* binWidth, double* secondBinWidth, SpectrumFrameTiming& timing);

    STFT& GetSTFT() { return stft; }
    const STFT& GetSTFT() const { return stft; }
    double GetSampleRate() const { return sampleRate; }
    const SpectrumFamily& GetFamily() const { return family; }

    int pendingSamples = 0;      // pushed since the last transform
    int hop;                     // 256 x multiple
    int fftSize;                 // 8192 x multiple
    float second[binCount] = {}; // a second spectrum for recognisers that keep one
    int sampleCounter = 0;       // for recognisers that drive the hop themselves

private:
    double sampleRate;
    SpectrumFamily family;
    STFT stft;
};

} // namespace strumvex
