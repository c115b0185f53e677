// Scala scale and keyboard mapping files as a user imports them: the bytes are read as both kinds,
// and what reads is built into a tuning table. Every failure must be a TuningError; a table that is
// built holds only finite positive frequencies.
#include "modules/machines/tunings/TuningTable.h"

#include "FuzzCheck.h"

#include <cmath>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace strumvex::Tunings;
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    TuningScale scale = EqualTemperament12();
    KeyMapping mapping;
    try
    {
        std::istringstream stream (bytes);
        scale = ParseSclStream (stream);
    }
    catch (const TuningError&)
    {
    }
    try
    {
        std::istringstream stream (bytes);
        mapping = ParseKbmStream (stream);
    }
    catch (const TuningError&)
    {
    }
    try
    {
        const TuningTable table = BuildTuningTable (scale, mapping);
        for (const double ratio : table.frequencyRatios)
            FUZZ_CHECK (std::isfinite (ratio) && ratio > 0.0);
    }
    catch (const TuningError&)
    {
    }
    return 0;
}
