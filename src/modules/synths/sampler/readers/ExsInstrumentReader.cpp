/*
 * Parses the chunks of an EXS instrument into flat lists of zones, groups and samples, then joins
 * them into groups of regions. ReadBytes takes the byte order from the magic, walks the chunks and
 * hands the three known kinds to their Read functions, which fetch each field through the
 * bounds-checked Stream. Zones refer to groups and samples by list index, so appendGroups can run
 * only after the whole file has been parsed. The Import functions keep that order, which leaves
 * the caller's list untouched on failure.
 */
#include "modules/synths/sampler/readers/ExsInstrumentReader.h"

#include "modules/synths/sampler/readers/SfzReader.h"
#include "settings/TextConversion.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

namespace strumvex
{
namespace
{
// Every chunk starts with a header of this size. Its size field counts only the data behind the
// header.
constexpr int64_t kHeaderBytes = 84;
// Taken off a chunk's size field when both that field and the first chunk's exceed it.
constexpr int64_t kSizeBias = 32768;
const std::string kOldLibrary = "/Library/GarageBand/";
const std::string kNewLibrary = "/Library/Application Support/GarageBand/";
} // namespace

// The file's bytes; reads beyond the end give zeros and empty texts.
struct ExsInstrumentReader::Stream
{
    const uint8_t* data;
    int64_t size;

    // Builds the value from single bytes, so neither alignment nor the host's byte order matters:
    // 00 00 01 00 is 256 in big-endian order and 65536 in little-endian order.
    int32_t int32At (int64_t offset, bool bigEndian) const
    {
        if (offset < 0 || offset + 4 > size)
            return 0;
        const uint8_t* p = data + offset;
        const uint32_t v = bigEndian ? (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3]
                                     : (uint32_t) p[3] << 24 | (uint32_t) p[2] << 16 | (uint32_t) p[1] << 8 | p[0];
        return (int32_t) v;
    }

    // A byte as a signed value, -128 to 127.
    int byteAt (int64_t offset) const
    {
        if (offset < 0 || offset >= size)
            return 0;
        const int b = data[offset];
        return b >= 128 ? b - 256 : b;
    }

    // A text field of n bytes: up to its first zero byte, Latin-1, without trailing blanks.
    std::string textAt (int64_t offset, int n) const
    {
        // The whole field must lie inside the file, even when a zero byte would end the text
        // earlier.
        if (offset < 0 || offset + n > size)
            return {};
        std::string text;
        for (int i = 0; i < n && data[offset + i] != 0; ++i)
        {
            const uint8_t c = data[offset + i];
            if (c < 0x80)
                text += (char) c;
            else
            {
                // Latin-1 codes from 0x80 up become two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
                text += (char) (0xC0 | (c >> 6));
                text += (char) (0x80 | (c & 0x3F));
            }
        }
        while (! text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.pop_back();
        return text;
    }
};

// Field offsets count from the start of the chunk, header included. ReadBytes has already required
// 104 data bytes, which covers the last field, ending at byte 180. A chunk cut off by the end of
// the file still gives a zone, with zeros for what is missing.
ExsZone ExsInstrumentReader::ReadZone (const Stream& s, int64_t offset, int64_t, bool bigEndian)
{
    ExsZone zone;
    zone.rootKey = s.byteAt (offset + 85);
    zone.velocityLow = s.byteAt (offset + 93);
    zone.velocityHigh = s.byteAt (offset + 94);
    zone.sampleStart = s.int32At (offset + 96, bigEndian);
    zone.sampleEnd = s.int32At (offset + 100, bigEndian);
    zone.loopStart = s.int32At (offset + 104, bigEndian);
    zone.loopEnd = s.int32At (offset + 108, bigEndian);
    zone.loopOn = (s.byteAt (offset + 117) & 1) != 0;
    zone.groupIndex = s.int32At (offset + 172, bigEndian);
    zone.sampleIndex = s.int32At (offset + 176, bigEndian);
    return zone;
}

// The name fills the last 64 of the 84 header bytes, so a group chunk needs no data of its own.
ExsGroup ExsInstrumentReader::ReadGroup (const Stream& s, int64_t offset, bool)
{
    return ExsGroup { s.textAt (offset + 20, 64) };
}

ExsSample ExsInstrumentReader::ReadSample (const Stream& s, int64_t offset, int64_t length, bool)
{
    ExsSample sample;
    sample.folder = s.textAt (offset + 164, 256);
    // Here length includes the header. A chunk with 336 data bytes is 420 long and has only the
    // short name in its header; those with 592 or 600 carry a 256-byte name field from byte 420
    // on.
    sample.fileName = length >= 421 ? s.textAt (offset + 420, 256) : s.textAt (offset + 20, 64);
    // Libraries moved below "Application Support" in later versions of the system.
    if (sample.folder.find (kOldLibrary) != std::string::npos)
    {
        const auto folder = InstrumentPathFile (sample.folder);
        const auto name = ToJuceString (sample.fileName.data(), sample.fileName.size());
        // The folder is rewritten only when the sample is not found where the file says, so
        // libraries still in the old place keep working.
        if (! folder || ! folder->isDirectory() || ! folder->getChildFile (name).existsAsFile())
        {
            size_t at = 0;
            while ((at = sample.folder.find (kOldLibrary, at)) != std::string::npos)
            {
                sample.folder.replace (at, kOldLibrary.size(), kNewLibrary);
                // Goes on behind the inserted text, so the replacement itself is not searched
                // again.
                at += kNewLibrary.size();
            }
        }
    }
    return sample;
}

// The result decides whether the lists may be used: after a failure in the middle they still hold
// the chunks read before it.
bool ExsInstrumentReader::ReadBytes (const uint8_t* data, size_t size)
{
    zones.clear();
    groups.clear();
    samples.clear();
    const Stream s { data, (int64_t) size };
    if (s.size < 20)
        return false;
    bool bigEndian;
    // The magic is stored in the file's own byte order, so the same four letters read backwards
    // mean little-endian. The length check above guarantees bytes 16 to 19.
    const std::string magic (reinterpret_cast<const char*> (data) + 16, 4);
    if (magic == "SOBT" || magic == "SOBJ")
        bigEndian = true;
    else if (magic == "TBOS" || magic == "JBOS")
        bigEndian = false;
    else
        return false;

    const int32_t firstSize = s.int32At (4, bigEndian);
    for (int64_t offset = 0; offset + kHeaderBytes < s.size;)
    {
        const uint32_t signature = (uint32_t) s.int32At (offset, bigEndian);
        const int32_t sizeField = s.int32At (offset + 4, bigEndian);
        // With a first size above the bias, a field of 33104 means 336 data bytes. If either size
        // is at or below the bias, the field is taken as it stands.
        const int64_t length = sizeField > kSizeBias && firstSize > kSizeBias ? (int64_t) sizeField - kSizeBias : sizeField;
        // A negative length would step backwards through the file.
        if (length < 0)
            return false;
        // At least 84, since length is not negative here, so each turn moves forward and the loop
        // ends.
        const int64_t chunkLength = kHeaderBytes + length;
        // The kind is the low half of the signature's top byte; 0x01 and 0x41 are both zones.
        // Other kinds are stepped over by their length.
        switch ((signature >> 24) & 0x0F)
        {
            case 1:
                if (length < 104)
                    return false;
                zones.push_back (ReadZone (s, offset, chunkLength, bigEndian));
                break;
            case 2:
                groups.push_back (ReadGroup (s, offset, bigEndian));
                break;
            case 3:
                if (length != 336 && length != 592 && length != 600)
                    return false;
                samples.push_back (ReadSample (s, offset, chunkLength, bigEndian));
                break;
            default:
                break;
        }
        offset += chunkLength;
    }
    return true;
}

bool ExsInstrumentReader::Read (const std::string& path)
{
    // Cleared here too, because ReadBytes is not reached when the file cannot be loaded.
    zones.clear();
    groups.clear();
    samples.clear();
    juce::MemoryBlock bytes;
    if (! ReadInstrumentBytes (path, bytes))
        return false;
    return ReadBytes (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
}

namespace
{
int32_t note (int value) { return std::clamp (value, 0, 127); }
int32_t frame (int32_t value) { return std::max (value, 0); }

void appendGroups (const ExsInstrumentReader& reader, SampleGroupList& out)
{
    // The zones of each group in file order, found in one pass: a file of many groups and many zones
    // costs their sum, not their product.
    std::vector<std::vector<size_t>> zonesOfGroup (reader.groups.size());
    for (size_t z = 0; z < reader.zones.size(); ++z)
    {
        // The sign is tested before the cast to size_t, which would turn -1 into a huge index.
        // Zones that name no existing group are left out.
        const int64_t g = reader.zones[z].groupIndex;
        if (g >= 0 && (size_t) g < zonesOfGroup.size())
            zonesOfGroup[(size_t) g].push_back (z);
    }
    for (size_t g = 0; g < reader.groups.size(); ++g)
    {
        SampleGroup group { reader.groups[g].name, {} };
        group.regions.reserve (zonesOfGroup[g].size());
        for (const size_t z : zonesOfGroup[g])
        {
            const auto& zone = reader.zones[z];
            SampleRegion region;
            // A zone with an invalid sample index keeps its region, with "/" as the path.
            if (zone.sampleIndex >= 0 && (size_t) zone.sampleIndex < reader.samples.size())
            {
                const auto& sample = reader.samples[(size_t) zone.sampleIndex];
                region.samplePath = sample.folder + "/" + sample.fileName;
            }
            else
                region.samplePath = "/";
            region.rootKey = note (zone.rootKey);
            region.start = frame (zone.sampleStart);
            region.end = frame (zone.sampleEnd);
            region.velocityLow = note (zone.velocityLow);
            region.velocityHigh = note (zone.velocityHigh);
            if (zone.loopOn)
            {
                region.loopStart = frame (zone.loopStart);
                // The loop may not run past the sample's end: a loop end of 1200 with a sample end
                // of 1000 becomes 1000. Without the loop flag both fields stay 0, meaning no loop.
                region.loopEnd = frame (std::min (zone.loopEnd, zone.sampleEnd));
            }
            group.regions.push_back (std::move (region));
        }
        out.push_back (std::move (group));
    }
}
} // namespace

bool ImportExsInstrument (const std::string& path, SampleGroupList& groups)
{
    ExsInstrumentReader reader;
    if (! reader.Read (path))
        return false;
    appendGroups (reader, groups);
    return true;
}

bool ImportExsInstrumentBytes (const uint8_t* data, size_t size, SampleGroupList& groups)
{
    ExsInstrumentReader reader;
    if (! reader.ReadBytes (data, size))
        return false;
    appendGroups (reader, groups);
    return true;
}
} // namespace strumvex
