#include "modules/looper/LooperVoiceRecorder.h"

#include <algorithm>

namespace strumvex
{
void LooperVoiceRecorder::Append (const OstinelFrame::Voice& voice, const ScaleNotes& scale)
{
    if (count > kMaxCount - 1)
        return;
    const float p = voice.GetPitch();
    const float step = ScaleStepPosition (scale, p);
    const float l = std::max (voice.GetNewestLevel(), 1.0f);
    // The entry after the newest holds the same values, so a reader of count + 1 entries sees no gap.
    for (int e : { count, count + 1 })
    {
        pitch[e] = p;
        scaleStep[e] = step;
        level[e] = l;
    }
    for (int k = 0; k < kNumPartials; ++k)
        partials[count][k] = voice.partials[k].amplitude;
    ++count;
}
} // namespace strumvex
