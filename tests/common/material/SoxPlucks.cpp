#include "common/material/SoxPlucks.h"

#include "common/material/NoteListFile.h"

#include <cmath>

namespace strumvex::test
{

std::optional<MaterialFile::Material> renderSoxPlucks(const std::vector<int>& notes, int sampleRate, int offset)
{
    constexpr double lead = 0.25, length = 0.55;
    MaterialFile::Material out;
    out.sampleRate = sampleRate;
    out.samples.assign((std::size_t) ((double) (notes.size() + 2) * sampleRate) + (std::size_t) offset, 0.0f);
    const juce::TemporaryFile wav(".wav");
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const double hz = 440.0 * std::pow(2.0, (notes[i] - 69) / 12.0);
        juce::ChildProcess sox;
        const juce::StringArray command { "sox", "-n", "-r", juce::String(sampleRate), "-c", "1", "-b", "32", "-e",
                                          "floating-point", wav.getFile().getFullPathName(), "synth",
                                          juce::String(length), "pluck", juce::String(hz, 4), "gain", "-6", "pad",
                                          juce::String(lead), "0.2" };
        if (!sox.start(command, 0) || !sox.waitForProcessToFinish(30000) || sox.getExitCode() != 0)
            return std::nullopt;
        const double start = 1.0 + (double) i + (double) offset / sampleRate;
        if (!NoteListFile::write(MaterialFile::noteListOf(wav.getFile()), { { lead, lead + length, notes[i] } }))
            return std::nullopt;
        const auto one = MaterialFile::read(wav.getFile());
        if (!one)
            return std::nullopt;
        const std::size_t at = (std::size_t) ((1 + (long long) i) * sampleRate + offset);
        for (std::size_t s = 0; s < one->samples.size() && at + s < out.samples.size(); ++s)
            out.samples[at + s] += one->samples[s];
        out.notes.push_back({ start + lead, start + lead + length, notes[i] });
    }
    MaterialFile::noteListOf(wav.getFile()).deleteFile();
    return out;
}

} // namespace strumvex::test
