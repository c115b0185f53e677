#pragma once
// The chunk lists of WAV (RIFF, RF64) and AIFF (FORM AIFF, AIFC) images. JUCE's readers turn every
// metadata chunk they know (comments, markers, cue lists, loops, text lists) into metadata records,
// taking the counts a chunk declares at its word: a small file can keep them busy for many seconds.
// Nothing of ours uses that metadata, so it is dropped before they see the file.
#include <cstddef>
#include <cstdint>

namespace strumvex
{
/** Keeps only the chunks that hold the audio and its format ("fmt ", "ds64" and "data" of a WAV;
    "COMM" and "SSND" of an AIFF), moved together at the start in their order, and sets the outer
    chunk's size and `size` to the bytes kept. A chunk that runs past the end ends the walk: an audio
    chunk keeps the bytes that are there (its header unchanged), any other is dropped. Bytes that are
    no WAV or AIFF image are left as they are. One pass over the chunk headers. */
void StripAudioFileMetadata (uint8_t* data, size_t& size);
} // namespace strumvex
