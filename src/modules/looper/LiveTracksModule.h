#pragma once
// The live-tracks module behind the looper: records the voices that pass through it as one take
// aligned to the transport's bars (per 128-sample block each voice's pitch, level and 11 partial
// amplitudes) and plays the take back in a loop as the voices of its own frame, following the
// transport's beat position. A new take replaces the old one. The take is kept with the patch as
// state lines and a take file "looper <host>.bin" in the patch's file tree; a "notes" line naming an
// audio file below the data folder is tracked into a take by the bowed-string tracker.
//
// Threads and hand-overs.
// - Audio thread: ProcessFrame (take state, recording, playback) and ObserveFrame, which copies what the
//   face shows into `shown` while the host holds its drawing lock for it (the face reads it under that
//   lock). The note list, `voiceToNote` and the recorders are fixed-size, finished notes live in the
//   arena: nothing is allocated per block.
// - Face (interface thread): sets `clearRequest` (audio thread consumes it) and applies
//   `recordOffRequest` (audio thread sets it when a take reaches its longest) to its drawing row.
// - Import (loading thread, or any thread but the audio thread): sets `busy`, then waits until no
//   block is inside ProcessFrame (`inBlock`), and owns the take until it clears `busy`.
// - Save (patch threads) holds the take the same way through `saving` while it encodes it in memory;
//   blocks meanwhile hand out what they handed out last, untouched. The file is written afterwards.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/looper/LooperNote.h"
#include "modules/looper/LooperVoiceRecorder.h"
#include "modules/looper/ScaleStepPosition.h"
#include "modules/looper/StackAllocator.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace strumvex
{
struct TransportInfo;

namespace LiveTracks
{
class LiveTracksModule : public OstinelModule
{
public:
    static constexpr int kPlay = 0, kRecord = 1, kStop = 2, kKnob = 3;
    static constexpr int kRecordInputA = 10, kRecordInputB = 11, kPlayInputA = 12, kPlayInputB = 13;
    static constexpr int kNumRecorders = 8;
    static constexpr int kMaxNotes = 4096;
    static constexpr size_t kArenaBytes = 10000000;
    static constexpr int kLaneSize = 20000;
    static constexpr int kImportBlock = 256;
    static constexpr int kMaxImportBlocks = 8000;

    // What the face draws of one note.
    struct ShownNote
    {
        int32_t start = 0;
        int32_t count = 0;
        float step = 0.0f;      // ScaleStepPosition of the pitch of its middle entry
        int32_t pitchClass = 0; // of that pitch, counted from C
    };
    // The take as the last observed block left it.
    struct Shown
    {
        int32_t length = 0;
        float takeStart = 0.0f;
        float currentBeat = -1.0f;
        float loopPhase = 0.0f;
        bool recording = false;
        float position = 0.0f;
        float blocksPerBeat = 0.0f;
        float takeBlocksPerBeat = 0.0f;
        int32_t numNotes = 0;
        uint32_t notesVersion = ~0u;
        std::array<ShownNote, kMaxNotes> notes {};
        int32_t numRecorders = 0;
        std::array<ShownNote, kNumRecorders> recorders {};
    };

    LiveTracksModule (ModuleAPI& api, int maxSeconds, const LoadData& data);
    ~LiveTracksModule() override;

    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    std::string LoadResource (const void* resource) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    void ObserveFrame (OstinelFrame* processed) override;

    // Tracks a mono file below the data folder into a new take (WAV and AIFF decoded, anything else
    // read as raw 32-bit little-endian floats at the engine rate), then sets PLAY on and RECORD off.
    void ImportAudio (const std::string& fileName);

    // "looper <host>.bin"
    std::string TakeFileName();

    // Reading the take (tests, and the thread that owns it).
    int GetNoteCount() const { return noteCount; }
    const LooperNote& GetNote (int i) const { return notes[(size_t) i]; }
    int GetLength() const { return length; }
    float GetTakeStart() const { return takeStart; }
    double GetBpm() const { return bpm; }
    int GetSampleRate() const { return sampleRate; }
    bool IsRecording() const { return recording != 0; }
    bool IsPlaying() const { return playing != 0; }
    float GetLoopPhase() const { return loopPhase; }
    const LooperVoiceRecorder& GetRecorder (int i) const { return recorders[(size_t) i]; }
    float* LaneA() { return laneA.get(); }
    float* LaneB() { return laneB.get(); }

    // Face -> audio thread.
    void RequestClear() { clearRequest.store (1); }

protected:
    // Interface thread, under the host's drawing lock.
    const Shown& GetShown() const { return *shown; }
    // Hands a pending RECORD-off of the audio thread to the drawing row.
    void ApplyRecordOff();

private:
    void clearTake();
    void finishTake (double tempo, double blocksPerBeat);
    void wrapNegativeStarts();
    void followPlay (double play);
    // Ends the recorders whose voice left (all when not recording) and appends the voices at position.
    void recordFrame (const OstinelFrame& in, bool isRecording, int position);
    void finishRecorder (LooperVoiceRecorder& recorder);
    void playBack (const OstinelFrame& in, int span);
    bool covers (const LooperNote& note, int span, float& p) const;
    // PLAY on, RECORD and STOP off, the knob at 0.5, the cable inputs at 0: a fresh module's values.
    void resetSwitches();

    // Audio thread (or the import while it holds `busy`).
    double rate = 44100.0;
    double blockMsDouble = 128.0 * 1000.0 / 44100.0;
    float blockMs = (float) (128.0 * 1000.0 / 44100.0);
    uint8_t playing = 0;
    uint8_t recording = 0;
    std::array<LooperVoiceRecorder, kNumRecorders> recorders;
    std::array<LooperNote, kMaxNotes> notes {};
    int noteCount = 0;
    // Counts changes of the note list, so ObserveFrame copies it only after one.
    uint32_t notesVersion = 0;
    int length = 0;
    float takeStart = 0.0f;
    double lastRecordedBeat = 0.0;
    double bpm = 120.0;
    int sampleRate = 44100;
    std::unique_ptr<float[]> laneA, laneB;
    int maxSeconds = 30;
    OstinelFrame ownFrame;
    // ownFrame voice id -> note index; at most one entry per voice of ownFrame.
    struct VoiceNote
    {
        int32_t voiceId = 0;
        int32_t note = -1;
    };
    std::array<VoiceNote, OstinelFrame::kMaxVoices> voiceToNote {};
    int voiceToNoteCount = 0;
    ScaleNotes scale = kCMajorScale;
    float currentBeat = -1.0f;
    float loopPhase = 0.0f;
    float lastPosition = 0.0f;
    float lastBlocksPerBeat = 0.0f;
    float lastTakeBlocksPerBeat = 0.0f;
    // Set when a take ended at its longest: no new take starts until RECORD has been seen off.
    bool waitForRecordOff = false;
    ByteVector::StackAllocator arena { kArenaBytes };
    std::unique_ptr<Shown> shown;

    // Import -> audio thread: while set, ProcessFrame hands its input on untouched.
    std::atomic<uint8_t> busy { 0 };
    // Save -> audio thread: while set, blocks repeat their last output and touch nothing.
    std::atomic<uint8_t> saving { 0 };
    // Save and the import take the take one at a time.
    std::mutex holdLock;
    // Audio thread -> import and Save: a block is inside ProcessFrame or ObserveFrame.
    std::atomic<bool> inBlock { false };
    // Face -> audio thread.
    std::atomic<uint8_t> clearRequest { 0 };
    // Audio thread -> face: switch RECORD off in the drawing row.
    std::atomic<bool> recordOffRequest { false };

    int findVoiceNote (int32_t voiceId) const;
    void eraseVoiceNote (int32_t voiceId);
};
} // namespace LiveTracks
} // namespace strumvex
