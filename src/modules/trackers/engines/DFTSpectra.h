#pragma once
// The three magnitude spectra the trackers' spectral front end publishes each block: each 4096 floats,
// entries 0..2047 hold 2|X_k| / N of the windowed newest N samples (bin width rate / 4096), entries from
// 2048 up stay 0. Null until the front end's first block after a Prepare.

namespace strumvex
{
struct DFTSpectra
{
    const float* longSpectrum = nullptr;   // 4096-sample window
    const float* mediumSpectrum = nullptr; // 2043-sample window
    const float* shortSpectrum = nullptr;  // 1019-sample window
};
} // namespace strumvex
