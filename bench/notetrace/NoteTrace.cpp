// Explains the guitar tracker's notes on a WAV file with its note list beside it (MaterialFile): plays the
// file through the tracker module in one tracking model, scores the notes it started against the list,
// and, from a polyphonic recogniser fed the same analysis blocks with its trace on, prints for every false
// or late note the frame that started it (candidates, hypotheses, the steps it passed) and for every
// missed or late expected note the step that held it back, frame by frame.
//
//   strumvex_note_trace <monophonic|nobends|expressive> <file.wav> [--quiet] [--late ms] [--frames from to]
//
// Times are those of the module's output: the end of the analysis block that produced the frame.
#include "modules/trackers/TrackerRig.h"

#include "common/material/FrameNotes.h"
#include "common/material/MaterialFile.h"
#include "common/material/NoteScorer.h"
#include "recognition/GuitarRecognitionProcessor7.h"
#include "recognition/HarmonicFeatures.h"
#include "recognition/NoteSupport.h"
#include "recognition/RecognitionTrace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace strumvex;

struct TracedFrame
{
    double time = 0.0;
    RecognitionTrace trace;
    std::string support; // the support test's figures of the notes the frame started
};

std::string maskText(uint64_t mask);

// The figures the note support test decides on, for note n among the other notes of context.
std::string supportFigures(const PeakAnalysis& a, int n, uint64_t context)
{
    uint64_t below = 0, above = 0;
    int strongest = 0, weakest = 0, count = 0;
    for (int q = 28; q <= 91; ++q)
        if (context & NoteBit(q))
        {
            (q < n ? below : above) |= NoteBit(q);
            if (count++ == 0 || a.partialSum[q] > a.partialSum[strongest])
                strongest = q;
            if (count == 1 || a.partialSum[q] < a.partialSum[weakest])
                weakest = q;
        }
    const bool inner = count >= 2 && IsInnerVoice(n, context);
    const bool top = above == 0;
    float r[6], t[6];
    for (int j = 1; j <= 5; ++j)
    {
        r[j] = UpperPartialShareOctave(a, n, j);
        t[j] = UpperPartialShareTwelfth(a, n, j);
    }
    char text[600];
    std::snprintf(text, sizeof text,
                  "      support %d in %s: %s onsetHeld %.2f s/weakest %.2f s/strongest %.2f lowPattern %.2f "
                  "aboveFloor %.2f octaveUp %.2f r %.2f %.2f %.2f t %.2f %.2f %.2f contrasts %.2f %.2f %.2f "
                  "octaveTests %d unexplained(above) %.2f unexplained(all) %.2f localMax %d\n",
                  n, maskText(context).c_str(), top ? "top" : inner ? "inner" : "inside", a.onsetHeld[n],
                  count ? a.partialSum[n] / a.partialSum[weakest] : 0.0f,
                  count ? a.partialSum[n] / a.partialSum[strongest] : 0.0f, LowPartialCheck(a, n),
                  PartialsAboveFloor(a, n, 1.0f), OctaveAboveBalance(a, n), r[1], r[2], r[3], t[1], t[2], t[3],
                  FifthBelowCheck(a, n), OctaveBelowCheck(a, n), TwelfthBelowCheck(a, n),
                  (int) PassesOctaveTests(a, n, top, inner), UnexplainedPartialShare(a, above, n),
                  UnexplainedPartialShare(a, context, n), (int) IsLocalPartialMaximum(a, n, context));
    return text;
}

std::string maskText(uint64_t mask)
{
    std::string out;
    for (int n = 28; n <= 91; ++n)
        if (mask & NoteBit(n))
            out += (out.empty() ? "" : " ") + std::to_string(n);
    return "{" + out + "}";
}

const char* stepHolding(const RecognitionTrace& t, int note)
{
    const uint64_t bit = NoteBit(note);
    bool accepted = false;
    for (const auto& [s, n] : t.accepted)
        accepted = accepted || n == note;
    bool hypothesised = false;
    for (const auto& h : t.hypotheses)
        hypothesised = hypothesised || (h.noteMask & bit) != 0;
    if (!accepted && !hypothesised)
        return "not an accepted candidate (peak analysis)";
    if (!hypothesised)
        return "in no hypothesis (support test / evaluation)";
    if (!(t.chosen & bit))
        return "not in the best hypothesis (choice)";
    if (!(t.onStrings & bit))
        return "below the lowest string";
    if (!(t.consistent & bit))
        return "dropped by the consistency rule";
    if (!(t.released & bit))
        return "held off";
    if (!(t.decided & bit))
        return "stopped by the spectral-change gate";
    return "decided";
}

void printFrame(const TracedFrame& f)
{
    const RecognitionTrace& t = f.trace;
    std::printf("    frame %lld at %.3f s: chosen %s strings %s consistent %s released %s decided %s fit %.3f change %.4f\n",
                (long long) t.frame, f.time, maskText(t.chosen).c_str(), maskText(t.onStrings).c_str(),
                maskText(t.consistent).c_str(), maskText(t.released).c_str(), maskText(t.decided).c_str(), t.fit,
                t.change);
    std::printf("      candidates:");
    for (size_t i = 0; i < std::min<size_t>(t.accepted.size(), 10); ++i)
        std::printf(" %d(%.2f, onset %.2f)", t.accepted[i].second, t.accepted[i].first, t.onset[t.accepted[i].second]);
    std::printf("\n      hypotheses:");
    std::vector<NoteHypothesis> hs = t.hypotheses;
    std::stable_sort(hs.begin(), hs.end(), HypothesisScoreGreater);
    for (size_t i = 0; i < std::min<size_t>(hs.size(), 5); ++i)
        std::printf(" %s<-%s %.3f", maskText(hs[i].noteMask).c_str(), maskText(hs[i].parentMask).c_str(), hs[i].score);
    std::printf("\n      hold-off:");
    for (int n = 28; n <= 91; ++n)
        if (t.holdOff[n] > 0)
            std::printf(" %d:%d", n, t.holdOff[n]);
    std::printf("\n%s", f.support.c_str());
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <monophonic|nobends|expressive> <file.wav> [--quiet] [--late ms] [--frames from to]\n", argv[0]);
        return 2;
    }
    const std::string modelName = argv[1];
    const float model = modelName == "monophonic" ? 0.0f : modelName == "nobends" ? 0.5f : 1.0f;
    bool quiet = false;
    double lateMs = 25.0, from = -1.0, to = -1.0;
    for (int i = 3; i < argc; ++i)
        if (std::strcmp(argv[i], "--quiet") == 0)
            quiet = true;
        else if (std::strcmp(argv[i], "--late") == 0 && i + 1 < argc)
            lateMs = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 2 < argc)
        {
            from = std::atof(argv[++i]);
            to = std::atof(argv[++i]);
        }

    const auto material = test::MaterialFile::read(juce::File(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2])));
    if (!material)
    {
        std::fprintf(stderr, "cannot read %s or its note list\n", argv[2]);
        return 1;
    }
    const double rate = material->sampleRate;
    const std::vector<float>& x = material->samples;

    test::TrackerRig rig;
    rig.setModel(model);
    rig.module->PrepareWorker((int) rate);
    rig.hostBlock();

    // The polyphonic recogniser as the module builds it, fed the module's own gained blocks.
    GuitarRecognitionProcessor7 traced(StringTuning(), (int) rate);
    traced.SetTrackingParameters(0, 0);
    traced.SetGate((float) rig.renderRow()[Strumvex2Module::kGate].Value() / 2.0f);
    RecognitionTrace trace;
    traced.SetTrace(&trace);
    std::vector<TracedFrame> frames;

    test::FrameNotes notes;
    OstinelFrame tracedVoices;
    for (size_t s = 0; s + 256 <= x.size(); s += 256)
    {
        const double now = (double) (s + 256) / rate;
        if (const OstinelFrame* frame = rig.analyse(x.data() + s))
            notes.Take(*frame, now);
        float block[256];
        for (int i = 0; i < 256; ++i)
            block[i] = (float) ((double) rig.workerBus.mono->samples[i] * 0.1);
        RecognitionFrame result;
        if (traced.Process(block, 256, nullptr, &tracedVoices, &result))
        {
            std::string support;
            const uint64_t previous = frames.empty() ? 0 : frames.back().trace.decided;
            for (int n = 28; n <= 91; ++n)
                if ((trace.decided & NoteBit(n)) && !(previous & NoteBit(n)))
                    support += supportFigures(traced.GetAnalysis(), n, trace.decided & ~NoteBit(n));
            frames.push_back({ now, trace, support });
        }
    }
    for (const auto& f : frames)
        if (f.time >= from && f.time <= to)
            printFrame(f);
    auto detected = notes.Finish();
    std::sort(detected.begin(), detected.end(), [](const auto& a, const auto& b) { return a.onset < b.onset; });

    std::vector<test::NoteEvent> reference;
    for (const auto& n : material->notes)
        reference.push_back({ n.onset, n.offset, n.note });
    const test::NoteScore score = test::NoteScorer::score(reference, detected);

    // Each reference note's answer: the first detection of its note within 50 ms before to 200 ms after.
    std::vector<double> delays;
    std::vector<bool> answers(detected.size(), false);
    for (const auto& r : reference)
    {
        int best = -1;
        for (size_t d = 0; d < detected.size(); ++d)
            if (!answers[d] && detected[d].note == r.note && detected[d].onset >= r.onset - 0.05
                && detected[d].onset <= r.onset + 0.2 && best < 0)
                best = (int) d;
        const double delay = best >= 0 ? (detected[(size_t) best].onset - r.onset) * 1000.0 : -1.0;
        if (best >= 0)
        {
            answers[(size_t) best] = true;
            delays.push_back(delay);
        }
        if (quiet || (best >= 0 && delay <= lateMs))
            continue;
        std::printf("expected %d at %.3f s: %s\n", r.note, r.onset,
                    best < 0 ? "missed" : ("late by " + std::to_string((int) delay) + " ms").c_str());
        for (const auto& f : frames)
            if (f.time >= r.onset && f.time <= r.onset + (best >= 0 ? delay / 1000.0 : 0.1))
                std::printf("    %.3f s: %s\n", f.time, stepHolding(f.trace, r.note));
    }
    for (size_t d = 0; d < detected.size() && !quiet; ++d)
    {
        if (answers[d])
            continue;
        const auto& e = detected[d];
        std::printf("false %d at %.3f s to %.3f s\n", e.note, e.onset, e.offset);
        for (const auto& f : frames)
            if (f.time >= e.onset - 0.0001 && (f.trace.decided & NoteBit(e.note)))
            {
                printFrame(f);
                break;
            }
    }
    std::printf("%s %s: %s; median onset delay %.1f ms\n", modelName.c_str(), argv[2], score.toString().c_str(),
                median(delays));
    return 0;
}
