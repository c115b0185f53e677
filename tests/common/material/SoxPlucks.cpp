/*
 * Runs the sox command line tool to synthesise single plucks and mixes them into test material,
 * with a note list built from the same times that place the samples. One helper renders a pluck to
 * a temporary wav and reads it back; the functions around it differ in how they space, scale and
 * reuse the plucks. Each rendered pluck opens with a quarter second of silence, so a listed onset
 * lies that far after the point where its samples are mixed in. One failed render makes the whole
 * call return nothing.
 */
#include "common/material/SoxPlucks.h"

#include "common/material/NoteListFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace strumvex::test
{
namespace
{
constexpr double lead = 0.25, length = 0.55;

// One pluck of note as the material script renders it: lead seconds of silence, the pluck, 0.2 s after.
std::optional<std::vector<float>> renderPluck (int note, int sampleRate, const juce::File& wav,
                                               double seconds = length, bool quieter = true)
{
    // Equal temperament from 440 Hz at MIDI note 69: note 57 gives 220 Hz, note 40 about 82.41 Hz.
    const double hz = 440.0 * std::pow (2.0, (note - 69) / 12.0);
    juce::ChildProcess sox;
    juce::StringArray command { "sox", "-n", "-r", juce::String (sampleRate), "-c", "1", "-b", "32", "-e",
                                "floating-point", wav.getFullPathName(), "synth", juce::String (seconds, 4),
                                "pluck", juce::String (hz, 4) };
    // A gain of -6 dB about halves the amplitude (10^(-6/20) = 0.501). renderSoxStrikes turns it
    // off because it scales its finished mix to a peak of its own.
    if (quieter)
        command.addArray (juce::StringArray { "gain", "-6" });
    command.addArray (juce::StringArray { "pad", juce::String (lead), "0.2" });
    // Stream flags of 0 leave the output of sox uncaptured, so it cannot stall on a full pipe. A
    // failed start, a run past 30 s and a nonzero exit code all count as no pluck.
    if (! sox.start (command, 0) || ! sox.waitForProcessToFinish (30000) || sox.getExitCode() != 0)
        return std::nullopt;
    if (! NoteListFile::write (MaterialFile::noteListOf (wav), { { lead, lead + length, note, 0.8f, -1, {} } }))
        return std::nullopt;
    auto one = MaterialFile::read (wav);
    // The one-note list only accompanies the wav through the read, so it goes whether or not the
    // read succeeded.
    MaterialFile::noteListOf (wav).deleteFile();
    if (! one)
        return std::nullopt;
    return std::move (one->samples);
}
} // namespace

std::optional<MaterialFile::Material> renderSoxPlucks (const std::vector<int>& notes, int sampleRate, int offset)
{
    MaterialFile::Material out;
    out.sampleRate = sampleRate;
    // Three notes at 44100 Hz take 5 s, or 220500 samples, plus the offset. A rendered pluck lasts
    // 0.25 + 0.55 + 0.2 = 1 s, so neighbours meet without overlapping and a second stays free at
    // the end.
    out.samples.assign ((std::size_t) ((double) (notes.size() + 2) * sampleRate) + (std::size_t) offset, 0.0f);
    const juce::TemporaryFile wav (".wav");
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const auto one = renderPluck (notes[i], sampleRate, wav.getFile());
        if (! one)
            return std::nullopt;
        const double start = 1.0 + (double) i + (double) offset / sampleRate;
        const std::size_t at = (std::size_t) ((1 + (long long) i) * sampleRate + offset);
        for (std::size_t s = 0; s < one->size() && at + s < out.samples.size(); ++s)
            out.samples[at + s] += (*one)[s];
        out.notes.push_back ({ start + lead, start + lead + length, notes[i], 0.8f, -1, {} });
    }
    return out;
}

std::optional<MaterialFile::Material> renderSoxStrum (const std::vector<int>& notes, const std::vector<int>& gapsMs,
                                                      int sampleRate, int offset)
{
    MaterialFile::Material out;
    out.sampleRate = sampleRate;
    out.samples.assign ((std::size_t) (3 * sampleRate) + (std::size_t) offset, 0.0f);
    const juce::TemporaryFile wav (".wav");
    double start = 1.0 + (double) offset / sampleRate;
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        // Gaps add up in seconds and only the sum is rounded to a sample, so rounding errors do
        // not build up. Four notes with gaps { 10, 15 } start at 1.000, 1.010, 1.025 and 1.037 s.
        if (i > 0)
            start += (i - 1 < gapsMs.size() ? gapsMs[i - 1] : 12) / 1000.0;
        const auto one = renderPluck (notes[i], sampleRate, wav.getFile());
        if (! one)
            return std::nullopt;
        const auto at = (std::size_t) std::llround (start * sampleRate);
        for (std::size_t s = 0; s < one->size() && at + s < out.samples.size(); ++s)
            out.samples[at + s] += 0.5f * (*one)[s];
        out.notes.push_back ({ start + lead, start + lead + length, notes[i], 0.8f, -1, {} });
    }
    return out;
}

std::optional<MaterialFile::Material> renderSoxStrikes (const std::vector<SoxStrike>& strikes, int sampleRate,
                                                        double peakDb, double noiseDb)
{
    MaterialFile::Material out;
    out.sampleRate = sampleRate;
    const juce::TemporaryFile wav (".wav");
    for (const SoxStrike& strike : strikes)
    {
        const auto one = renderPluck (strike.note, sampleRate, wav.getFile(), strike.length, false);
        if (! one)
            return std::nullopt;
        // The onset names the pluck itself, so its file goes in 0.25 s earlier to allow for the
        // silence; an onset must therefore be at least 0.25 s.
        const auto at = (std::size_t) std::llround ((strike.onset - lead) * sampleRate);
        if (out.samples.size() < at + one->size())
            out.samples.resize (at + one->size(), 0.0f);
        for (std::size_t s = 0; s < one->size(); ++s)
            out.samples[at + s] += strike.level * (*one)[s];
        out.notes.push_back ({ strike.onset, strike.onset + strike.length, strike.note, strike.level, -1, {} });
    }
    float peak = 0.0f;
    for (const float v : out.samples)
        peak = std::max (peak, std::abs (v));
    // With peakDb -6 and a mix peaking at 0.8 the gain is 0.501 / 0.8 = 0.63. A silent mix keeps a
    // gain of 1 instead of dividing by zero.
    const float gain = peak > 0.0f ? (float) std::pow (10.0, peakDb / 20.0) / peak : 1.0f;
    // A fixed linear congruential sequence, summed twelve at a time, for the floor's near-Gaussian noise.
    const float noise = noiseDb < 0.0 ? (float) std::pow (10.0, (peakDb + noiseDb) / 20.0) : 0.0f;
    uint32_t state = 12345u;
    for (float& v : out.samples)
    {
        float sum = 0.0f;
        for (int k = 0; noise > 0.0f && k < 12; ++k)
        {
            state = state * 1664525u + 1013904223u;
            sum += (float) state / 4294967296.0f;
        }
        // Twelve uniform values from 0 to 1 sum to a mean of 6 and a variance of 1, so taking off
        // 6 makes `noise` the RMS level of the floor.
        v = v * gain + noise * (sum - 6.0f);
    }
    return out;
}

std::optional<MaterialFile::Material> renderSoxStrums (int sampleRate)
{
    static const std::vector<std::vector<int>> chords {
        // clang-format off
        { 40, 47, 52, 56, 59, 64 }, { 45, 52, 57, 61, 64 },     { 50, 57, 62, 66 },         { 43, 47, 50, 55, 59, 67 },
        { 48, 52, 55, 60, 64 },     { 45, 52, 57, 60, 64 },     { 40, 47, 52, 55, 59, 64 }, { 52, 59, 64, 68, 71, 76 },
        { 47, 54, 59, 63, 66 },     { 41, 48, 53, 57, 60, 65 }
        // clang-format on
    };
    MaterialFile::Material out;
    out.sampleRate = sampleRate;
    const juce::TemporaryFile wav (".wav");
    // Indexed by MIDI note; an empty entry means not rendered yet, so a note shared by several
    // chords runs sox once.
    std::vector<std::vector<float>> plucks (128);
    int k = 0; // every string of the set counts on in the spacing sequence
    for (std::size_t c = 0; c < chords.size(); ++c)
    {
        int startMs = 1000 + 2000 * (int) c; // the script writes the times in ms and sox rounds them to samples
        for (const int note : chords[c])
        {
            if (plucks[(std::size_t) note].empty())
            {
                auto one = renderPluck (note, sampleRate, wav.getFile());
                if (! one)
                    return std::nullopt;
                plucks[(std::size_t) note] = std::move (*one);
            }
            const auto& one = plucks[(std::size_t) note];
            const double start = startMs / 1000.0;
            const auto at = (std::size_t) (start * sampleRate + 0.5);
            // As the script mixes: the set ends a second after the end of its last pluck.
            out.samples.resize (std::max (out.samples.size(), at + one.size() + (std::size_t) sampleRate), 0.0f);
            for (std::size_t s = 0; s < one.size(); ++s)
                out.samples[at + s] += 0.5f * one[s];
            out.notes.push_back ({ start + lead, start + lead + length, note, 0.8f, -1, {} });
            // The gaps cycle through 10, 11, 12, 13, 14, 15 ms, so the first chord starts its
            // strings at 1000, 1010, 1021, 1033, 1046 and 1060 ms.
            startMs += 10 + (k * 7) % 6;
            ++k;
        }
    }
    std::sort (out.notes.begin(), out.notes.end(), [] (const auto& x, const auto& y) { return x.onset < y.onset; });
    return out;
}

bool soxRequired()
{
    const char* ci = std::getenv ("CI");
    return ci != nullptr && std::strcmp (ci, "true") == 0;
}

} // namespace strumvex::test
