#pragma once
// The noise floor that spectral magnitudes are measured against, as the trackers' spectral front end
// publishes it each block (in dB, -80 by default): what an engine needs of the front end besides its
// spectra. A plain value: the owner builds one per block from the front end's floor.
#include <cmath>

namespace strumvex
{
class NoiseFloorLevels
{
public:
    NoiseFloorLevels() : NoiseFloorLevels (-80.0) {}
    explicit NoiseFloorLevels (double floorDb)
        : noiseFloor (floorDb),
          levelGain (std::pow (10.0, floorDb / 20.0)),
          // Worked in single precision, as the front end's decibel conversion does; 0 at or below -100 dB.
          floorGain ((float) floorDb > kSilentDb ? (double) std::pow (10.0f, (float) floorDb * 0.05f) : 0.0)
    {
    }

    // 0 at the noise floor, 1 at amplitude 1.0 (0 dB), above 1 for larger amplitudes; 0 below the floor.
    double LevelAboveNoiseFloor (double amplitude) const
    {
        if (! (amplitude > levelGain))
            return 0.0;
        return (20.0 * std::log10 (amplitude) - noiseFloor) / -noiseFloor;
    }

    // Whether LevelAboveNoiseFloor(amplitude) may exceed 0: at or below the floor's own gain the level is 0. No
    // logarithm is taken.
    bool MayLieAboveNoiseFloor (double amplitude) const { return amplitude > levelGain; }

    // The linear gain of the floor itself; 0 for a floor at or below -100 dB.
    double FloorGain() const { return floorGain; }

    // The linear gain of a level dB decibels above the floor; 0 at or below -100 dB. Worked in single
    // precision, as the front end's decibel conversion does.
    double FloorRelativeDbToGain (double dB) const
    {
        const float level = (float) (dB + noiseFloor);
        return level > kSilentDb ? (double) std::pow (10.0f, level * 0.05f) : 0.0;
    }

    double NoiseFloorDb() const { return noiseFloor; }

private:
    static constexpr float kSilentDb = -100.0f;
    double noiseFloor;
    double levelGain;
    double floorGain;
};
} // namespace strumvex
