#pragma once
// The final note-decision stage behind the bowed-string tracker's DFTModule: once per 256-sample block
// it reads the three spectra the DFTModule has just made, decides which notes sound (at most two),
// keeps working voices with stable ids and publishes them into its output frame (flags 512). Its owner
// (a BaseTrackerModule of any tracker code but 20) never places it in a slot: it creates, prepares,
// drives and draws it, and reads the tracking range it passes as two atomics at every block.
//
// Threads. Worker: Prepare and Process (the analysis under `lock`, the publication after it). Face:
// RenderFace and Draw (which takes and drops the lock, so it never sees half an analysis), GetIndicator
// and SetGate (relaxed atomics). The owner's selector writes the range on the interface thread.
// After construction a block allocates nothing.
//
// Rules added to the stage's base steps (BowedRules names them; each measured on and off over the
// bowed-string material and switchable with SetRulesOff; the constants sit beside their code):
// - pair-interval (kMinimumPairInterval): no candidate pair of pitches closer than 1.5 semitones, one tone
//   read twice under vibrato or a glide (note sets);
// - octave-pair (kPairOctaveRatio): no candidate pair of a pitch and its octave, whose upper voice is never
//   published beside the lower and is left as a false note when the lower ends (note sets);
// - settling (kSettlingBlocks): a voice from silence takes the note of its pitch and is published once two
//   blocks agree on it, four blocks at most (voices);
// - overtone-wait (kOvertoneHarmonics, kOvertoneRatio): a new voice within 3 % of harmonic 2..8 of a voice
//   sounding when the block began, or of a fading note, settles like a voice from silence (voices);
// - fading-tail: a note dropped for its falling level starts no voice while its tail fades, only at twice
//   the tail's lowest level (voices);
// - ended-tail (kEndedTailFactor): while a pair is chosen, a note whose voice ended unconfirmed starts no
//   voice below twice its tail's lowest level since (voices);
// - fading-partial (kFadeBlocks, kFadeRatio): a lone working voice below 0.8 of its level four blocks
//   before is not published (voices);
// - off-centre-start (kOffCentreStart): a new voice whose first pitch lies more than 0.3 semitone from its
//   note settles like a voice from silence (voices);
// - stale-pitch-level: a chosen pitch the path carried over away from where the block's scan finds its
//   note is measured at the scan's pitch before its voice is dropped for a falling level (voices);
// - second-voice-at-once (kSecondVoiceAge, the wait it removes): of two working voices, one whose harmonics
//   are its own is published at once, not once two blocks old (publication).
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/trackers/engines/FinalTracker3Candidates.h"
#include "modules/trackers/engines/FinalTracker3Voices.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace strumvex
{
class DFTModule;

class FinalTracker3Module : public OstinelModule
{
public:
    // dft: the owner's front end (not owned); the range: the owner's lowest and highest tracked notes.
    FinalTracker3Module (ModuleAPI& api, DFTModule* dft, const std::atomic<int32_t>* lowestNote,
                         const std::atomic<int32_t>* highestNote);
    ~FinalTracker3Module() override;

    // The base face, then the stage's own face texture filled grey (0.8).
    void RenderFace (const std::string& title) override;
    // Waits for a running analysis to finish; draws nothing.
    void Draw (const Sprite&, MouseState&, RenderComponentInterface*) override;
    // Stores the sample rate (the other arguments are ignored).
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override { return in; }
    // One block on the DFTModule's spectra of the same block; both arguments are ignored. Returns the
    // stage's own output frame, the same object every block.
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;

    // Half the largest chain score of the last block: the gate knob's meter (any thread).
    float GetIndicator() const { return state->indicator.load (std::memory_order_relaxed); }
    // Kept for the owner's knob; no decision reads it (any thread).
    void SetGate (float value) { gate.store (value, std::memory_order_relaxed); }
    float GetGate() const { return gate.load (std::memory_order_relaxed); }
    // Switches rules of the stage off (bit i for BowedRules()[i]), to see what they decide; all are on
    // by default. Before the first block or while nothing processes.
    void SetRulesOff (uint32_t mask) { rulesOff = mask; }

    double GetSampleRate() const { return sampleRate; }
    Texture* GetOwnFaceTexture() const { return ownFaceTexture; }
    // Worker thread (or while nothing processes): the analysis state and the working voices.
    const FinalTracker3State& GetState() const { return *state; }
    const OstinelFrame& GetWorkingFrame() const { return working; }
    // The tails of the notes whose voices ended, followed from block to block.
    const FadedNotes& GetFadedNotes() const { return faded; }
    // The working voices whose note is not settled yet, which wait to be published.
    const StartedVoices& GetStartedVoices() const { return started; }

private:
    void AnalyseBlock();

    DFTModule* dft;
    const std::atomic<int32_t>* lowestNote;
    const std::atomic<int32_t>* highestNote;
    juce::CriticalSection lock;
    std::unique_ptr<FinalTracker3State> state;
    double sampleRate = 0.0;
    OstinelFrame working, output;
    FadedNotes faded;
    StartedVoices started;
    std::atomic<float> gate { 0.0f };
    uint32_t rulesOff = 0;
    Texture* ownFaceTexture = nullptr;
};
} // namespace strumvex
