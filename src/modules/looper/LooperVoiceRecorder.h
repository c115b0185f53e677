#pragma once
// One of the looper's eight recording slots: the entries of one voice while it is being recorded, per
// 128-sample block its newest pitch, scale step, level and 11 partial amplitudes. Fixed arrays, so
// recording allocates nothing. Audio thread only.
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/looper/ScaleStepPosition.h"

#include <cstdint>

namespace strumvex
{
class LooperVoiceRecorder
{
public:
    static constexpr int kEntries = 10000;
    static constexpr int kMaxCount = 9998;

    // Appends the voice's newest values; nothing once count exceeds 9997.
    void Append (const OstinelFrame::Voice& voice, const ScaleNotes& scale);
    void Free()
    {
        voiceId = 0;
        start = 0;
        count = 0;
    }

    int32_t voiceId = 0; // 0: free
    int32_t start = 0;   // block of the first entry, counted from the take's start
    int32_t count = 0;
    float pitch[kEntries] {};
    float scaleStep[kEntries] {};
    float level[kEntries] {};
    float partials[kEntries][kNumPartials] {};
};
} // namespace strumvex
