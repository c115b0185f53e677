/*
 * Carries the two shared ends of a recogniser's frame: one bundles the frame's evidence with the
 * tracking switches for the update of the voices, the other copies the decisions into the caller's
 * result.
 */
#include "recognition/RecognitionProcessor.h"

#include "recognition/PeakAnalysis.h"
#include "recognition/TrackedNotes.h"

#include <algorithm>
#include <iterator>

namespace strumvex
{

RecognitionProcessor::~RecognitionProcessor() = default;

void RecognitionProcessor::TrackNotes (OstinelFrame& voices, uint64_t mask, const uint8_t* ages, double binWidth,
                                       const PeakAnalysis& analysis, const float (*partialAmps)[12],
                                       double sampleRate, const STFT& stft, uint64_t held) const
{
    // Analysis, ages, partial table and STFT go in as pointers, so they must stay valid until the
    // update returns.
    TrackedNoteInput input;
    input.mask = mask;
    input.held = held;
    input.ages = ages;
    input.binWidth = binWidth;
    input.singleNoteTracking = singleNoteTracking;
    input.pitchKeyedAges = pitchKeyedAges;
    input.ownNoteJumpGoesOn = ownNoteJumpGoesOn;
    input.struckStepStarts = struckStepStarts;
    input.analysis = &analysis;
    input.partialAmps = partialAmps;
    input.sampleRate = sampleRate;
    input.stft = &stft;
    updateTrackedNotes (voices, input);
}

void RecognitionProcessor::WriteResult (RecognitionFrame& result, uint64_t mask, float inputRms, double frameMs,
                                        bool changed, const PeakAnalysis& analysis, float spectralChange,
                                        float maskFit)
{
    result.noteMask = mask;
    result.reserved1 = 0;
    result.inputRms = inputRms;
    result.reserved2 = 0;
    result.frameMs = frameMs;
    result.changed = changed;
    // Cleared first because the loop below writes accepted notes only; otherwise an earlier
    // frame's scores would remain.
    std::fill (std::begin (result.noteScore), std::end (result.noteScore), 0.0f);
    // Scores are indexed by MIDI note, mask bits from 28: note 40 fills noteScore[40] but is bit
    // 12. Accepted notes absent from the mask still get their score.
    for (const auto& [score, note] : analysis.accepted)
        if (note >= 0 && note < 128)
            result.noteScore[note] = score;
    result.spectralChange = spectralChange;
    result.maskFit = maskFit;
}

} // namespace strumvex
