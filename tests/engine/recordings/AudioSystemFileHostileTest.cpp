// Recordings played as the input, opened from hostile files: each is read whole and plays its
// samples, or is refused with the reason in its error, within a second.
#include "engine/AudioSystemFile.h"

#include "common/CraftedAudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace strumvex
{
namespace
{
// The deadline applies to each case separately and covers opening, reading and comparing, since
// all three run inside the timed lambda.
constexpr double kOpenDeadlineSeconds = 1.0;
constexpr int kPlays = 1;
constexpr int kRefused = 2;
// Equals neither expected outcome, so it fails a case whether that case should play or be refused.
constexpr int kWrong = 3;
// Well below one 16-bit step (1/32768, about 0.00003), so a sample off by a single step fails.
constexpr float kMonoTolerance = 1e-6f;

TEST (AudioSystemFileHostile, RecordingsPlayTheirSamplesOrSayWhyNot)
{
    juce::TemporaryFile holder;
    const juce::File folder = holder.getFile();
    folder.createDirectory();
    const struct
    {
        const char* name;
        std::string bytes;
        int frames;         // 0: refused
        const char* reason; // a part of the error
    } cases[] = {
        { "wav with a LIST chunk past the end", test::WavWithListPastTheEnd(), 480, "" },
        { "wav with deeply nested iXML", test::WavWithNestedIxml(), 500, "" },
        { "rf64 with a LIST chunk past the end", test::Rf64WithListPastTheEnd(), 500, "" },
        { "rf64 with 1 MB of labels", test::Rf64WithLabels (1 << 20), 500, "" },
        { "wav at 2147483647 Hz", test::PlainWav (4000, 2147483647u), 0, "sample rate of 2147483647 Hz" },
        { "12-bit wav", test::PlainWav (4000, 44100, 12), 0, "12 bits wide" },
        { "aiff", test::Aiff (4000), 0, "no audio format reads it" },
    };
    for (const auto& c : cases)
    {
        // Each case overwrites the same file, so the AIFF bytes carry a .wav name too.
        const auto file = folder.getChildFile ("take.wav");
        file.replaceWithData (c.bytes.data(), c.bytes.size());
        const int outcome = test::FinishesWithin (kOpenDeadlineSeconds, [&] {
            AudioSystemFile recording (file, 44100.0);
            if (! recording.IsReadable())
                return c.frames == 0 && recording.GetError().contains (c.reason) ? kRefused : kWrong;
            // A case meant to be refused has 0 frames: if it opens, it ends here as kWrong, or
            // with a length of 0 as kPlays, and fails either way.
            if (recording.GetTotalLength() != c.frames)
                return kWrong;
            std::vector<float> mono ((size_t) c.frames);
            recording.ReadMono (mono.data(), c.frames);
            // Crafted samples are on the 16-bit scale, so 16384 must read back as 0.5.
            for (int i = 0; i < c.frames; ++i)
                if (std::abs (mono[(size_t) i] - test::CraftedSample (i) / 32768.0f) > kMonoTolerance)
                    return kWrong;
            return kPlays;
        });
        EXPECT_EQ (outcome, c.frames > 0 ? kPlays : kRefused) << c.name;
    }
    // The holder's destructor deletes a file or an empty folder, not one with contents.
    folder.deleteRecursively();
}
} // namespace
} // namespace strumvex
