/*
 * Turns a settings-text tree into sample groups. ImportOpenSamplerInstrument only fetches the
 * text; ReadOpenSamplerInstrument checks its length and the sample folder, then walks two levels
 * of nodes, groups and their blocks. Nothing is appended before these checks pass, so a false
 * result leaves the group list as it was.
 */
#include "modules/synths/sampler/readers/OpenSamplerReader.h"

#include "modules/synths/sampler/readers/SfzReader.h"
#include "settings/TextTreeParser.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace strumvex
{
namespace
{
// True for folders as well as files. A relative path counts as missing, since InstrumentPathFile
// gives no file for it.
bool exists (const std::string& path)
{
    const auto file = InstrumentPathFile (path);
    return file && file->exists();
}

// The two integers of a list child; false when it is missing or holds another count.
bool pairOf (const TextTreeNode& node, std::string_view key, int32_t& first, int32_t& second)
{
    std::vector<int32_t> values;
    if (! node.GetIntArray (key, values) || values.size() != 2)
        return false;
    first = values[0];
    second = values[1];
    return true;
}
} // namespace

bool ReadOpenSamplerInstrument (std::string_view text, SampleGroupList& groups, std::vector<std::string>& messages)
{
    // A text never has more characters than bytes, so this cheap test spares short texts the count
    // below.
    if (text.size() < 101)
        return false;
    // Characters, not bytes: each UTF-8 sequence counts once (its continuation bytes do not).
    const auto characters = std::count_if (text.begin(), text.end(), [] (char c) { return ((uint8_t) c & 0xC0) != 0x80; });
    if (characters < 101)
        return false;
    TextTreeParser parser (text.data(), (int) text.size());
    const auto instrument = parser.ParseNode();
    if (instrument == nullptr)
        return true;
    const auto samplePath = instrument->GetChildText ("sample path", true);
    if (samplePath.empty() || ! exists (samplePath))
    {
        messages.emplace_back ("samples dont exist");
        return false;
    }
    for (const auto& child : instrument->children)
    {
        if (child->value != "Group")
            continue;
        SampleGroup group { child->key, {} };
        for (const auto& block : child->children)
        {
            if ((block->value != "Region" && block->value != "Sample") || block->children.empty())
                continue;
            SampleRegion region;
            const auto sample = block->GetChildText ("sample", true);
            // The two parts are joined without a separator, so one of them must bring the slash:
            // "/a/" and "b.wav" give "/a/b.wav".
            if (! sample.empty())
                region.samplePath = samplePath + sample;
            const int pitch = block->GetChildInt ("pitch", 0);
            // A pitch of 0 or less leaves the root key at 0, which drops the region below; 200
            // becomes 127.
            if (pitch > 0)
                region.rootKey = std::min (pitch, 127);
            int32_t low = 0, high = 0;
            // Both velocities are set together or not at all; a malformed pair leaves the defaults
            // of 0.
            if (pairOf (*block, "velocity", low, high))
            {
                region.velocityLow = std::clamp (low, 0, 127);
                region.velocityHigh = std::clamp (high, 0, 127);
            }
            int32_t start = 0, end = 0;
            if (pairOf (*block, "crop", start, end))
            {
                region.start = std::max (start, 0);
                region.end = std::max (end, 0);
            }
            if (! region.samplePath.empty() && region.rootKey > 0)
                group.regions.push_back (std::move (region));
        }
        // A group is appended even when none of its blocks gave a region.
        groups.push_back (std::move (group));
    }
    return true;
}

bool ImportOpenSamplerInstrument (const std::string& path, SampleGroupList& groups, std::vector<std::string>& messages)
{
    return ReadOpenSamplerInstrument (ReadInstrumentText (path), groups, messages);
}
} // namespace strumvex
