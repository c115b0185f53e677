// The floor the engines are given must measure exactly as the spectral front end does, or the
// engines' decisions drift from the tracker's own; and it must rank magnitudes against the floor.
#include "modules/trackers/TrackerTestSupport.h"

#include "modules/trackers/DFTModule.h"
#include "modules/trackers/engines/NoiseFloorLevels.h"

#include <gtest/gtest.h>

namespace strumvex
{
TEST (NoiseFloorLevels, MeasuresEveryMagnitudeAsTheFrontEndDoes)
{
    test::TrackerApi api;
    DFTModule dft (api.moduleApi);
    const double floors[] { -80.0, -60.0, -99.99, -100.0, -100.000001, -120.0, -140.0, -72.3 };
    const double amplitudes[] { 0.0, 1.0e-7, 1.0e-4, 9.9e-5, 1.0e-3, 0.01, 0.5, 1.0, 4.0 };
    for (double f : floors)
    {
        dft.noiseFloor = f;
        const NoiseFloorLevels floor (f);
        EXPECT_EQ (floor.FloorGain(), dft.FloorRelativeDbToGain (0.0)) << "floor " << f;
        for (double dB : { 0.0, 1.0, 10.0, -0.005 })
            EXPECT_EQ (floor.FloorRelativeDbToGain (dB), dft.FloorRelativeDbToGain (dB)) << "floor " << f << ", " << dB << " dB up";
        for (double a : amplitudes)
            EXPECT_EQ (floor.LevelAboveNoiseFloor (a), dft.LevelAboveNoiseFloor (a)) << "floor " << f << ", amplitude " << a;
    }
}

TEST (NoiseFloorLevels, ZeroAtAndBelowTheFloorOneAtFullScale)
{
    const NoiseFloorLevels floor (-80.0);
    EXPECT_EQ (floor.LevelAboveNoiseFloor (1.0e-5), 0.0);
    EXPECT_EQ (floor.LevelAboveNoiseFloor (0.0), 0.0);
    EXPECT_DOUBLE_EQ (floor.LevelAboveNoiseFloor (1.0), 1.0);
    EXPECT_NEAR (floor.LevelAboveNoiseFloor (0.01), 0.5, 1e-12); // -40 dB, half way up
    EXPECT_GT (floor.LevelAboveNoiseFloor (2.0), 1.0);
    EXPECT_EQ (NoiseFloorLevels (-100.0).FloorGain(), 0.0);
    EXPECT_NEAR (NoiseFloorLevels().FloorGain(), 1.0e-4, 1e-9);
}
} // namespace strumvex
