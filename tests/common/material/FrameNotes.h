#pragma once
// The notes a stream of voice frames played, for scoring a tracker: each voice id is one note, from
// the first frame that holds it to the last, on the MIDI note it started on.
#include "common/material/NoteScorer.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <map>
#include <utility>
#include <vector>

namespace strumvex::test
{
class FrameNotes
{
public:
    // One frame, analysed up to `now` seconds.
    void Take (const OstinelFrame& frame, double now)
    {
        std::map<int, NoteEvent> still;
        for (int i = 0; i < frame.numVoices; ++i)
        {
            const auto& v = frame.voices[i];
            const auto found = open.find (v.id);
            NoteEvent e = found != open.end() ? found->second : NoteEvent { now, now, v.note };
            e.offset = now;
            still[v.id] = e;
        }
        for (const auto& [id, e] : open)
            if (still.count (id) == 0)
                events.push_back (e);
        open = std::move (still);
    }
    // The notes, those still sounding ended at their last frame.
    std::vector<NoteEvent> Finish()
    {
        for (const auto& [id, e] : open)
            events.push_back (e);
        open.clear();
        return events;
    }

private:
    std::map<int, NoteEvent> open;
    std::vector<NoteEvent> events;
};
} // namespace strumvex::test
