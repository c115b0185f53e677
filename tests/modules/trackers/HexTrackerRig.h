#pragma once
// A hexaphonic tracker fed block by block on its worker's side: six channels of rendered plucked
// strings (E2 A2 D3 G3 B3 E4 on channels 0..5 unless the test maps them otherwise), and the frames it
// returns, as notes.
#include "TrackerTestSupport.h"

#include "common/TestSupport.h"
#include "common/material/FrameNotes.h"
#include "common/material/PluckedStringRenderer.h"
#include "engine/OstinelEngine.h"
#include "modules/framework/api/LoadData.h"
#include "modules/trackers/HexTrackerModule.h"

#include <array>
#include <memory>
#include <vector>

namespace strumvex::test
{
inline constexpr int kOpenStrings[6] { 40, 45, 50, 55, 59, 64 };

struct HexTrackerRig
{
    explicit HexTrackerRig (int rate = 44100) : rate (rate)
    {
        // The host's default puts string 1 on channel 8; these tests play string s on channel s.
        for (int s = 0; s < 6; ++s)
            api.moduleApi.SetStringChannel (s, s);
        module = std::make_unique<HexTrackerModule> (api.moduleApi, engine, LoadData {});
        module->PrepareWorker (rate);
        bus.sampleCount = 256;
        bus.MakeStrings();
    }

    // Renders each string's notes (PhraseNote::string picks the channel) into its own channel.
    void Render (const Phrase& phrase, std::uint64_t seed = 7)
    {
        for (auto& c : channels)
            c.assign (samplesIn (phrase.duration, rate), 0.0f);
        for (int s = 0; s < 6; ++s)
        {
            Phrase own { {}, phrase.duration };
            for (const auto& n : phrase.notes)
                if (n.string == s)
                    own.notes.push_back (n);
            if (! own.notes.empty())
                channels[(size_t) s] = PluckedStringRenderer (seed + (std::uint64_t) s).render (own, rate);
        }
    }

    // One block starting at sample `start` of the rendered channels.
    OstinelFrame* Block (size_t start)
    {
        HexAudioBlock& block = bus.MakeStrings();
        block.Clear();
        for (int c = 0; c < 8; ++c)
            for (int i = 0; i < 256; ++i)
                block.Channel (c)[i] = start + (size_t) i < channels[(size_t) c].size() ? channels[(size_t) c][start + (size_t) i] : 0.0f;
        return module->ProcessBlock256 (bus);
    }

    // Every block of the rendered material; each frame goes to check, then into the notes.
    template <typename Check>
    std::vector<NoteEvent> Run (Check&& check)
    {
        FrameNotes notes;
        const size_t length = channels[0].size();
        for (size_t start = 0; start + 256 <= length; start += 256)
        {
            OstinelFrame* frame = Block (start);
            if (frame == nullptr)
                continue;
            check (*frame);
            notes.Take (*frame, (double) (start + 256) / rate);
        }
        return notes.Finish();
    }

    int rate;
    TrackerApi api;
    QuietLogger logger;
    OstinelEngine engine { logger };
    std::unique_ptr<HexTrackerModule> module;
    AudioBus bus;
    std::array<std::vector<float>, 8> channels;
};
} // namespace strumvex::test
