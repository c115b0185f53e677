/*
 * Checks the import of EXS instruments from images built in memory. ExsImage appends chunks in
 * either byte order, and the import helper turns the bytes into groups whose regions come from the
 * zone chunks. Zones refer to groups and samples by their position among the chunks of that kind,
 * so the order of the calls on an image decides what an index means. Further tests cover size
 * fields with an added bias, refused and cut files, and values outside their range.
 */
#include "modules/synths/sampler/readers/ExsInstrumentReader.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace strumvex
{
namespace
{
// Writes EXS images chunk by chunk in either byte order.
class ExsImage
{
public:
    // The bias is added to every size field except those written by rawSize.
    ExsImage (bool bigEndian, int32_t sizeBias = 0) : big (bigEndian), bias (sizeBias) {}

    // The first chunk: an instrument header (kind 0) that carries the magic.
    ExsImage& header (int dataLength = 40)
    {
        auto c = chunk (0, dataLength);
        // The magic is the same four letters in reverse for the other byte order, so it also tells
        // the reader how to read the numbers.
        std::memcpy (c.data() + 16, big ? "SOBT" : "TBOS", 4);
        return add (c);
    }

    // Offsets count from the start of the chunk, including its 84 header bytes. The default of 104
    // data bytes is accepted, while 100 is refused even though every field written here would
    // still fit.
    ExsImage& zone (int root, int velLow, int velHigh, int start, int end, int loopStart, int loopEnd, bool loop,
                    int group, int sample, int dataLength = 104)
    {
        auto c = chunk (1, dataLength);
        // The cast keeps only the low byte: -5 is stored as 251 and 200 stays 200. The reader
        // takes these bytes as signed.
        c[85] = (uint8_t) root;
        c[93] = (uint8_t) velLow;
        c[94] = (uint8_t) velHigh;
        put (c, 96, start);
        put (c, 100, end);
        put (c, 104, loopStart);
        put (c, 108, loopEnd);
        c[117] = loop ? 1 : 0;
        put (c, 172, group);
        put (c, 176, sample);
        return add (c);
    }

    ExsImage& group (const char* name)
    {
        auto c = chunk (2, 100);
        std::memcpy (c.data() + 20, name, std::strlen (name));
        return add (c);
    }

    ExsImage& sample (const char* folder, const char* name, int dataLength = 592)
    {
        auto c = chunk (3, dataLength);
        std::memcpy (c.data() + 164, folder, std::strlen (folder));
        // Long chunks carry the file name at 420, short ones in the chunk name.
        std::memcpy (c.data() + (dataLength + 84 >= 421 ? 420 : 20), name, std::strlen (name));
        return add (c);
    }

    // A chunk of 100 bytes whose size field is given as it stands.
    ExsImage& rawSize (int kind, int32_t sizeField)
    {
        auto c = chunk (kind, 16);
        put (c, 4, sizeField);
        return add (c);
    }

    std::vector<uint8_t> bytes;

private:
    std::vector<uint8_t> chunk (int kind, int dataLength)
    {
        // The size field counts the data only, not the 84 header bytes. A negative length still
        // yields a full header.
        std::vector<uint8_t> c ((size_t) (84 + std::max (dataLength, 0)), 0);
        // Puts the kind into the highest byte of the first word: byte 0 in a big-endian image,
        // byte 3 in a little-endian one.
        put (c, 0, kind << 24);
        put (c, 4, dataLength + bias);
        return c;
    }
    void put (std::vector<uint8_t>& c, size_t at, int32_t v) const
    {
        // Shifting the unsigned value writes negative numbers as their two's complement bytes.
        const auto u = (uint32_t) v;
        for (int i = 0; i < 4; ++i)
            c[at + (size_t) i] = (uint8_t) (big ? u >> (24 - 8 * i) : u >> (8 * i));
    }
    ExsImage& add (const std::vector<uint8_t>& c)
    {
        bytes.insert (bytes.end(), c.begin(), c.end());
        return *this;
    }

    bool big;
    int32_t bias;
};

// The shared instrument, with one case in each zone. The first names sample 1, which follows later
// in the file, and loops to 9000, beyond its end at 8000. The second has a sample index that does
// not exist and loop points with the loop switched off. The third names group 9 and so belongs
// nowhere.
ExsImage cello (bool big, int32_t bias = 0)
{
    ExsImage image (big, bias);
    image.header()
        .group ("Sustain")
        .group ("Empty")
        .zone (48, 1, 100, 10, 8000, 100, 9000, true, 0, 1)
        .sample ("/lib/a", "short.wav", 336)
        .sample ("/lib/b", "long.wav", 600)
        .zone (50, 0, 0, 0, 5000, 100, 4000, false, 0, 7)
        .zone (52, 1, 127, 0, 5000, 0, 0, false, 9, 0);
    return image;
}

SampleGroupList import (const std::vector<uint8_t>& bytes, bool expected = true)
{
    SampleGroupList groups;
    EXPECT_EQ (ImportExsInstrumentBytes (bytes.data(), bytes.size(), groups), expected);
    return groups;
}

TEST (ExsInstrumentReader, GroupsAndRegionsFromZones)
{
    const auto groups = import (cello (true).bytes);
    ASSERT_EQ (groups.size(), 2u);
    EXPECT_EQ (groups[0].name, "Sustain");
    EXPECT_EQ (groups[1].name, "Empty");
    EXPECT_TRUE (groups[1].regions.empty());
    // Two of the three zones remain, since the one for group 9 is dropped.
    ASSERT_EQ (groups[0].regions.size(), 2u);
    const auto& looped = groups[0].regions[0];
    // Index 1 is the second sample chunk, although both sample chunks come after the zone. Indices
    // can therefore be resolved only once the chunks have been read.
    EXPECT_EQ (looped.samplePath, "/lib/b/long.wav");
    EXPECT_EQ (looped.rootKey, 48);
    EXPECT_EQ (looped.velocityLow, 1);
    EXPECT_EQ (looped.velocityHigh, 100);
    EXPECT_EQ (looped.start, 10);
    EXPECT_EQ (looped.end, 8000);
    EXPECT_EQ (looped.loopStart, 100);
    // Cut from 9000 to the end of the region.
    EXPECT_EQ (looped.loopEnd, 8000);
    const auto& unlooped = groups[0].regions[1];
    // Sample 7 does not exist. The region is kept, with an empty folder and an empty name around
    // the separator.
    EXPECT_EQ (unlooped.samplePath, "/");
    // The zone holds 100 and 4000, but with its loop flag at 0 both are dropped.
    EXPECT_EQ (unlooped.loopStart, 0);
    EXPECT_EQ (unlooped.loopEnd, 0);
    EXPECT_EQ (unlooped.velocityLow, 0);
    EXPECT_EQ (unlooped.velocityHigh, 0);
}

TEST (ExsInstrumentReader, InterleavedZonesJoinTheirGroupsInFileOrder)
{
    ExsImage image (false);
    image.header().group ("A").group ("B");
    // The zone with index -1, root 43, joins neither group.
    const int groupOfZone[] = { 0, 1, 0, -1, 1, 0 };
    for (int z = 0; z < 6; ++z)
        image.zone (40 + z, 1, 127, 0, 100, 0, 0, false, groupOfZone[z], 0);
    const auto groups = import (image.bytes);
    ASSERT_EQ (groups.size(), 2u);
    std::vector<int> roots[2];
    for (int g = 0; g < 2; ++g)
        for (const auto& region : groups[(size_t) g].regions)
            roots[g].push_back (region.rootKey);
    EXPECT_EQ (roots[0], (std::vector<int> { 40, 42, 45 }));
    EXPECT_EQ (roots[1], (std::vector<int> { 41, 44 }));
}

TEST (ExsInstrumentReader, BothByteOrdersGiveTheSameInstrument)
{
    const auto big = import (cello (true).bytes);
    const auto little = import (cello (false).bytes);
    ASSERT_EQ (big.size(), little.size());
    for (size_t g = 0; g < big.size(); ++g)
    {
        EXPECT_EQ (big[g].name, little[g].name);
        ASSERT_EQ (big[g].regions.size(), little[g].regions.size());
        for (size_t r = 0; r < big[g].regions.size(); ++r)
        {
            const auto& a = big[g].regions[r];
            const auto& b = little[g].regions[r];
            EXPECT_EQ (std::tie (a.samplePath, a.rootKey, a.start, a.end, a.velocityLow, a.velocityHigh, a.loopStart, a.loopEnd),
                       std::tie (b.samplePath, b.rootKey, b.start, b.end, b.velocityLow, b.velocityHigh, b.loopStart, b.loopEnd));
        }
    }
}

TEST (ExsInstrumentReader, SizeFieldsAboveTheBias)
{
    // Every size field carries 32768 when the first one does.
    EXPECT_EQ (import (cello (false, 32768).bytes).size(), 2u);
    // A first size field of 32768 or less: a later field of 32768 + n is taken whole, so the chunk
    // runs past the end of the file and the reading stops there.
    ExsImage image (false);
    image.header();
    auto grouped = image.bytes.size();
    image.group ("Kept");
    // The group chunk starts at byte 124, after 84 + 40 header bytes. Its size field now reads
    // 0x8010 = 32784, low byte first, far more than the rest of the image. "Kept" survives because
    // the name lies in the chunk's own header, and "Beyond" is swallowed as its data.
    image.bytes[grouped + 4] = 0x10; // 16 + 32768 as the group's size field
    image.bytes[grouped + 5] = 0x80;
    image.group ("Beyond");
    const auto groups = import (image.bytes);
    ASSERT_EQ (groups.size(), 1u);
    EXPECT_EQ (groups[0].name, "Kept");
}

TEST (ExsInstrumentReader, RefusedFiles)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    auto badMagic = cello (false).bytes;
    badMagic[16] = 'X';
    const Case cases[] = {
        { "short zone", ExsImage (false).header().group ("G").zone (60, 1, 127, 0, 100, 0, 0, false, 0, 0, 100).bytes },
        { "sample of 400 bytes", ExsImage (true).header().sample ("/f", "x.wav", 400).bytes },
        { "negative length", ExsImage (true).header().rawSize (2, -256).group ("G").bytes },
        { "bad magic", badMagic },
        { "too short", std::vector<uint8_t> (19, 0) },
    };
    for (const auto& c : cases)
    {
        // The list starts with one entry to show that a refused file leaves the caller's groups
        // alone.
        SampleGroupList groups { SampleGroup { "Mine", {} } };
        EXPECT_FALSE (ImportExsInstrumentBytes (c.bytes.data(), c.bytes.size(), groups)) << c.what;
        EXPECT_EQ (groups.size(), 1u) << c.what;
    }
}

TEST (ExsInstrumentReader, TruncatedAtEveryChunkBoundaryNeverCrashes)
{
    const auto whole = cello (true, 0).bytes;
    // Cuts after every single byte, from nothing up to the whole file, so headers and fields are
    // split as well. The return value is not checked, because some cuts still leave a readable
    // instrument.
    for (size_t cut = 0; cut <= whole.size(); ++cut)
    {
        SampleGroupList groups;
        ImportExsInstrumentBytes (whole.data(), cut, groups);
        for (const auto& g : groups)
            for (const auto& r : g.regions)
                EXPECT_TRUE (r.rootKey >= 0 && r.rootKey <= 127 && r.start >= 0);
    }
}

TEST (ExsInstrumentReader, HostileValuesAreClamped)
{
    // The loop end of 5 is a valid number by itself, but the end of the region is clamped from -1
    // to 0 and the loop may not pass it. Sample index -1 is treated like one that does not exist.
    const auto groups = import (ExsImage (false).header().group ("G").zone (-5, -1, 200, -100, -1, -7, 5, true, 0, -1).bytes);
    ASSERT_EQ (groups.size(), 1u);
    ASSERT_EQ (groups[0].regions.size(), 1u);
    const auto& r = groups[0].regions[0];
    EXPECT_EQ (r.rootKey, 0);
    EXPECT_EQ (r.velocityLow, 0);
    EXPECT_EQ (r.velocityHigh, 0); // the byte 200 reads as -56
    EXPECT_EQ (r.start, 0);
    EXPECT_EQ (r.end, 0);
    EXPECT_EQ (r.loopStart, 0);
    EXPECT_EQ (r.loopEnd, 0);
    EXPECT_EQ (r.samplePath, "/");
}

TEST (ExsInstrumentReader, OldLibraryFolderMovesWhenTheSampleIsMissing)
{
    // clang-format off
    const auto groups = import (ExsImage (true).header().group ("G").sample ("/Library/GarageBand/Cellos", "c.wav")
                                    .zone (60, 1, 127, 0, 100, 0, 0, false, 0, 0).bytes);
    // clang-format on
    ASSERT_EQ (groups.size(), 1u);
    // "Application Support" is inserted after "/Library" and the rest of the path is kept. This
    // expects that no such sample exists at the old place on the machine running the test.
    EXPECT_EQ (groups[0].regions[0].samplePath, "/Library/Application Support/GarageBand/Cellos/c.wav");
}

TEST (ExsInstrumentReader, ReadsFilesAndRefusesFolders)
{
    juce::TemporaryFile holder;
    const auto folder = holder.getFile();
    folder.createDirectory();
    const auto bytes = cello (false).bytes;
    const auto file = folder.getChildFile ("cello.exs");
    file.replaceWithData (bytes.data(), bytes.size());
    SampleGroupList groups;
    EXPECT_TRUE (ImportExsInstrument (file.getFullPathName().toStdString(), groups));
    EXPECT_FALSE (ImportExsInstrument (folder.getFullPathName().toStdString(), groups));
    EXPECT_FALSE (ImportExsInstrument (folder.getChildFile ("gone.exs").getFullPathName().toStdString(), groups));
    // The two failed calls neither cleared nor extended the groups of the first.
    EXPECT_EQ (groups.size(), 2u);
    // The temporary file's own clean-up does not remove a folder with content.
    folder.deleteRecursively();
}
} // namespace
} // namespace strumvex
