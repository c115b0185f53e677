/*
 * Stores rendered audio and its notes as a pair of files and loads them back as one value. Writing
 * finishes the WAV before the note list, and a failure at either stage returns false. Reading
 * needs both files and checks the note list first, so audio without its notes is rejected before
 * it is decoded.
 */
#include "common/material/MaterialFile.h"

#include "common/material/NoteListFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <memory>

namespace strumvex::test
{

juce::File MaterialFile::noteListOf (const juce::File& wav) { return wav.withFileExtension ("notes"); }

bool MaterialFile::write (const juce::File& wav, const std::vector<float>& samples, double sampleRate,
                          const std::vector<PhraseNote>& notes)
{
    // A JUCE file output stream appends to an existing file, so old content has to go first.
    wav.deleteFile();
    auto stream = wav.createOutputStream();
    if (stream == nullptr || stream->failedToOpen())
        return false;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, 1, 32, {}, 0));
    if (writer == nullptr)
        return false;
    // Released only after the null check: when no writer is created, the stream still belongs to
    // this function and is freed here.
    stream.release(); // the writer owns the stream now
    const float* channels[] = { samples.data() };
    if (! writer->writeFromFloatArrays (channels, 1, (int) samples.size()))
        return false;
    // Destroying the writer completes the header and closes the file.
    writer.reset();
    return NoteListFile::write (noteListOf (wav), notes);
}

std::optional<MaterialFile::Material> MaterialFile::read (const juce::File& wav)
{
    auto notes = NoteListFile::read (noteListOf (wav));
    if (! notes || ! wav.existsAsFile())
        return std::nullopt;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    // The read call below takes its sample count as an int, so longer files are refused.
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples > std::numeric_limits<int>::max())
        return std::nullopt;
    Material m;
    m.sampleRate = reader->sampleRate;
    m.notes = std::move (*notes);
    m.samples.resize ((std::size_t) reader->lengthInSamples);
    float* channels[] = { m.samples.data() };
    if (! reader->read (channels, 1, 0, (int) reader->lengthInSamples))
        return std::nullopt;
    return m;
}

} // namespace strumvex::test
