#pragma once
// Reading ".exs" instruments, the chunked format of the GarageBand and Logic sampler libraries, in
// either byte order. Any thread; each reader object serves one caller.
#include "modules/synths/sampler/readers/SampleInstrument.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace strumvex
{
struct ExsZone
{
    int16_t rootKey = 0;
    int16_t velocityLow = 0;
    int16_t velocityHigh = 0;
    int32_t sampleStart = 0;
    int32_t sampleEnd = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    bool loopOn = false;
    int32_t groupIndex = 0;
    int32_t sampleIndex = 0;
};

struct ExsGroup
{
    std::string name;
};

struct ExsSample
{
    std::string folder;
    std::string fileName;
};

class ExsInstrumentReader
{
public:
    /** Empties the lists and parses the file. False for a missing or oversized file, a folder, a file
        shorter than 20 bytes, an unknown magic, a zone chunk of fewer than 104 data bytes, a sample
        chunk whose data is not 336, 592 or 600 bytes long, or a chunk of negative length. */
    bool Read (const std::string& path);
    /** As Read, over the bytes of a file. */
    bool ReadBytes (const uint8_t* data, size_t size);

    std::vector<ExsZone> zones;
    std::vector<ExsGroup> groups;
    std::vector<ExsSample> samples;

private:
    struct Stream;
    static ExsZone ReadZone (const Stream& stream, int64_t offset, int64_t length, bool bigEndian);
    static ExsGroup ReadGroup (const Stream& stream, int64_t offset, bool bigEndian);
    static ExsSample ReadSample (const Stream& stream, int64_t offset, int64_t length, bool bigEndian);
};

/** Appends one group per EXS group, holding a region per zone of that group. False, with nothing
    appended, when the file cannot be read. */
bool ImportExsInstrument (const std::string& path, SampleGroupList& groups);
/** As ImportExsInstrument, over the bytes of a file. */
bool ImportExsInstrumentBytes (const uint8_t* data, size_t size, SampleGroupList& groups);
} // namespace strumvex
