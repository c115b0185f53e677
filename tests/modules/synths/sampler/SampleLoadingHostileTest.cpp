// Sample files with hostile metadata or samples no reader decodes, loaded into a group the way an
// instrument's group is loaded: the samples are read, or the group is refused naming the file and
// the reason, within a second.
#include "modules/synths/sampler/SampleLoading.h"

#include "media/MediaFileReader.h"

#include "common/CraftedAudioFiles.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
constexpr double kLoadDeadlineSeconds = 1.0;
constexpr int kLoaded = 1;
constexpr int kRefused = 2;
// No row expects this value, so returning it fails the row.
constexpr int kWrong = 3;

TEST (SampleLoadingHostile, GroupsOfHostileFilesLoadTheirSamplesOrAreRefused)
{
    juce::TemporaryFile holder;
    const juce::File folder = holder.getFile();
    folder.createDirectory();
    // Only the path is needed: crafted.wav is looked up in the folder of this file, which is not
    // written here.
    const std::string instrument = folder.getChildFile ("piece.sfz").getFullPathName().toStdString();
    juce::AudioFormatManager formats;
    RegisterMediaFormats (formats);

    // A row with frames has to load and match its samples; a row with 0 has to be refused with the
    // reason given. The AIFF bytes are stored under a wav name too, and the refusal must still
    // speak of their bit width.
    const struct
    {
        const char* name;
        std::string bytes;
        int frames;         // 0: the group is refused
        const char* reason; // a part of the refusal
    } cases[] = {
        { "rf64 with a LIST chunk past the end", test::Rf64WithListPastTheEnd(), 500, "" },
        { "rf64 with deeply nested iXML", test::Rf64WithNestedIxml(), 500, "" },
        { "rf64 with 1 MB of labels", test::Rf64WithLabels (1 << 20), 500, "" },
        { "wav at 2147483647 Hz", test::PlainWav (4000, 2147483647u), 0, "sample rate of 2147483647 Hz" },
        { "12-bit wav", test::PlainWav (600, 44100, 12), 0, "12 bits wide" },
        { "12-bit aiff", test::Aiff (600, 12), 0, "12 bits wide" },
    };
    for (const auto& c : cases)
    {
        folder.getChildFile ("crafted.wav").replaceWithData (c.bytes.data(), c.bytes.size());
        // The lambda returns a code instead of asserting, and the verdict is given once, after the
        // deadline check.
        const int outcome = test::FinishesWithin (kLoadDeadlineSeconds, [&] {
            SampleRegion region;
            region.samplePath = "crafted.wav";
            region.rootKey = 60;
            region.velocityHigh = 127;
            // Refused rows have 0 frames; an end of 1 keeps their region from being empty, so the
            // file itself has to cause the refusal.
            region.end = std::max (c.frames, 1);
            SampleGroup group { "Group 1", { region } };
            std::string refusal;
            // An empty reason matches any refusal, but such a row expects kLoaded and fails below
            // all the same.
            if (! LoadGroupAudio (group, instrument, formats, {}, &refusal))
                return refusal.rfind ("The sample crafted.wav cannot be played: ", 0) == 0 && refusal.find (c.reason) != std::string::npos
                           ? kRefused
                           : kWrong;
            const auto& left = group.regions[0].left;
            if (c.frames == 0 || left == nullptr || left->size() < (size_t) c.frames)
                return kWrong;
            // Compared without tolerance: dividing a 16-bit sample by 32768, a power of two, is
            // exact in a float.
            for (int i = 0; i < c.frames; ++i)
                if ((*left)[(size_t) i] != test::CraftedSample (i) / 32768.0f)
                    return kWrong;
            return kLoaded;
        });
        EXPECT_EQ (outcome, c.frames > 0 ? kLoaded : kRefused) << c.name;
    }
    folder.deleteRecursively();
}
} // namespace
} // namespace strumvex
