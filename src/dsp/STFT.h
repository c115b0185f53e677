#pragma once
// Short-time spectra of the newest input: a sliding history of the last W samples that, on request, is
// multiplied by a fixed analysis window, zero-padded to the FFT size and transformed to magnitudes.
// The owner decides when to transform (every hop of its choosing); the STFT only slides and transforms.
//
// Construction allocates (window, history, and the FFT with its input unless another STFT's are shared); PushSamples, GetLevel and
// ZeroPaddedTransform allocate nothing and take no lock. One owner, one thread.

#include "dsp/AlignedFloatBuffer.h"
#include "dsp/FFT.h"

#include <cstdint>
#include <memory>

namespace strumvex
{

/** Analysis windows by type code: 0 rectangular, 6 four-term Blackman-Harris over a period of
    lround(1.2 W) - 1 (rises to its peak near the middle and is cut before it falls back), 7 Gaussian
    exp(-(2n - W)^2 / W^2), 8 Welch. Other codes give a rectangular window. */
std::unique_ptr<float[]> MakeWindow (int type, uint32_t length);

/** An FFT with its input buffer, which STFTs of its size that transform one after another on one thread
    may share: each writes its windowed samples, and the transform takes what lies past them as the zeros of
    the padding without reading it. */
struct PaddedTransform
{
    /** Null fft when the size is not supported or memory ran out. */
    explicit PaddedTransform (uint32_t fftSize, int kind = 0);

    std::unique_ptr<FFT> fft;
    AlignedFloatBuffer input;
};

class STFT
{
public:
    /** windowLength samples of history, fftSize points (windowLength at most fftSize). kind is handed to
        the FFT and selects nothing today. A given transform of fftSize points is used instead of a new
        one: STFTs that transform one after another on one thread may share it (and its buffers). */
    STFT (uint32_t windowLength, uint32_t fftSize, int windowType, bool kind,
          std::shared_ptr<PaddedTransform> transform = nullptr);
    virtual ~STFT();

    STFT (const STFT&) = delete;
    STFT& operator= (const STFT&) = delete;

    /** Root mean square of the whole history. */
    virtual float GetLevel() const;
    /** Slides the history left by count and appends samples x gain. A block longer than the window keeps
        only its newest windowLength samples. */
    virtual void PushSamples (const float* samples, uint32_t count, float gain);
    /** 2|X[k]| of the windowed, zero-padded history for k below bins (at most fftSize / 2). Writes zeros
        when the FFT could not be made. */
    virtual void ZeroPaddedTransform (float* output, int bins);

    /** False when the FFT size is not supported or memory ran out; such an STFT transforms to zeros. */
    bool valid() const { return transform->fft != nullptr; }
    /** The transform and its input, for another STFT of the same size on the same thread. */
    const std::shared_ptr<PaddedTransform>& GetTransform() const { return transform; }

    uint32_t GetWindowLength() const { return windowLength; }
    uint32_t GetFFTSize() const { return fftSize; }
    int GetWindowType() const { return windowType; }
    const float* GetWindow() const { return window.get(); }
    /** The history, oldest sample first; the owner may read it and write it in place (until the next
        PushSamples, which may move it). */
    float* GetSamples() { return history.data + historyStart; }
    const float* GetSamples() const { return history.data + historyStart; }

private:
    int windowType;
    uint32_t windowLength;
    uint32_t fftSize;
    std::shared_ptr<PaddedTransform> transform;
    std::unique_ptr<float[]> window;
    // The history slides forward through a buffer longer than the window, so a push writes only its new
    // samples; the window goes back to the buffer's start only when the buffer's end is reached.
    static constexpr uint32_t historySlack = 2048;
    AlignedFloatBuffer history;
    uint32_t historyStart = 0; // where the window begins in the buffer
};

} // namespace strumvex
