#pragma once
// The interface of the guitar recognisers: a recogniser turns the signal of one input, block by block, into
// the set of sounding notes and keeps the live voices of the caller's OstinelFrame up to date. The guitar
// tracker module creates recognisers, holds them through shared ownership, configures them through these
// operations and calls Process for every 256-sample block on its worker thread; a recogniser is used by one
// thread at a time and holds no locks.
//
// The operations keep a fixed order in the table of virtual operations (slots 8 to 13 are reserved and
// answer 0), which the recognisers extend.

#include <cstdint>

namespace strumvex
{

class OstinelFrame;
class STFT;
struct PeakAnalysis;
struct RecognitionTrace;

/** What one analysed frame publishes. The caller owns it and clears it before each Process call; Process
    writes every field when it analyses a frame. Note masks: bit b stands for MIDI note 28 + b. */
struct RecognitionFrame
{
    uint64_t noteMask = 0; // the decided notes of this frame
    int32_t reserved1 = 0;
    float inputRms = 0.0f; // of the front end's current analysis window
    uint64_t reserved2 = 0;
    double frameMs = 0.0;      // milliseconds of input consumed since the previous frame
    bool changed = false;      // the decided notes differ from the previous frame's
    float noteScore[128] = {}; // by MIDI note: the score of each accepted candidate, else 0
    float spectralChange = 0.0f;
    float maskFit = 0.0f; // how well the decided notes explain the spectrum
};

class RecognitionProcessor
{
public:
    virtual ~RecognitionProcessor(); // 0
    /** Feeds count samples; true when a frame was analysed, and only then are voices and result updated.
        The third argument is not used. */
    virtual bool Process (const float* samples, int count, const void* unused, OstinelFrame* voices,
                          RecognitionFrame* result) = 0; // 1
    virtual float GetNoteValue (int note) = 0;           // 2
    virtual float GetInputLevel() = 0;                   // 3
    virtual float GetGate() { return gate; }             // 4
    /** Stores the gate as given, also outside 0 to 1. */
    virtual void SetGate (float value) { gate = value; }                // 5
    virtual float GetLevel() = 0;                                       // 6
    virtual void SetTrackingParameters (int singleNote, int pitchKeyed) // 7
    {
        singleNoteTracking = singleNote;
        pitchKeyedAges = pitchKeyed;
    }
    virtual int Reserved8() { return 0; }
    virtual int Reserved9() { return 0; }
    virtual int Reserved10() { return 0; }
    virtual int Reserved11() { return 0; }
    virtual int Reserved12() { return 0; }
    virtual int Reserved13() { return 0; }

    // Read by the temporal tracking: 1 or more switches on its single-note path and its pitch-keyed note
    // ages respectively.
    int32_t singleNoteTracking = 0;
    int32_t pitchKeyedAges = 0;
    // Read by the single-note path of the temporal tracking (TrackedNoteInput::ownNoteJumpGoesOn).
    bool ownNoteJumpGoesOn = false;
    // Read by the single-note path of the temporal tracking (TrackedNoteInput::struckStepStarts).
    bool struckStepStarts = false;

    /** Recognisers that explain their decisions fill the record on every analysed frame from now on
        (null stops it); it must outlive its use. Not for the audio path: filling it allocates. */
    void SetTrace (RecognitionTrace* record) { trace = record; }

protected:
    RecognitionProcessor() = default;

    /** Lets the temporal tracking follow a frame's notes in the voices, with this recogniser's tracking
        parameters. ages are by MIDI note (92), partialAmps rows 28 to 91 of partials 1 to 11; the voices of
        the notes of held (a part of mask) go on at their pitch. */
    void TrackNotes (OstinelFrame& voices, uint64_t mask, const uint8_t* ages, double binWidth,
                     const PeakAnalysis& analysis, const float (*partialAmps)[12], double sampleRate,
                     const STFT& stft, uint64_t held = 0) const;
    /** Writes every field of a frame's result; the note scores are those of the analysis's accepted
        candidates. */
    static void WriteResult (RecognitionFrame& result, uint64_t mask, float inputRms, double frameMs, bool changed,
                             const PeakAnalysis& analysis, float spectralChange, float maskFit);

    float gate = 0.15f;
    RecognitionTrace* trace = nullptr;
};

} // namespace strumvex
