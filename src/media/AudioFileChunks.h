#pragma once
// The chunk lists of WAV (RIFF, RF64, BW64) and AIFF (FORM AIFF, AIFC) images. JUCE's readers turn
// every metadata chunk they know (comments, markers, cue lists, loops, text lists, XML) into metadata
// records, taking the counts and sizes a chunk declares at its word: a small file can keep them busy
// for ever, exhaust the stack or ask for gigabytes. Nothing of ours uses that metadata, so every file
// is rewritten to its audio chunks alone before they see it, and a file whose chunks cannot be
// accounted for is refused.
#include <cstddef>
#include <cstdint>
#include <string>

namespace strumvex
{
/** Rewrites a WAV or AIFF image in place to its audio alone and sets `size` to the bytes kept:
    - WAV: "RIFF", "WAVE", the "fmt " chunk and the "data" chunk, in that order. RF64 and BW64 images
      become plain RIFF images: their data chunk is sized from the "ds64" chunk when its own size
      field is 0xFFFFFFFF (any other chunk sized so is larger than an image held in memory, so it
      runs past the end).
    - AIFF and AIFC: "FORM", the form type, the "COMM" chunk and the "SSND" chunk.
    The outer size is that of the bytes kept. A data or sound chunk that runs past the end keeps the
    bytes that are there and the size it declares (when that fits 32 bits; else the size kept); any
    other chunk that does, and what follows it, is dropped.
    Returns an empty text when the image was rewritten or the bytes are no WAV, WAVE64 or AIFF image
    (they are left as they are); otherwise why the file is refused, with the bytes unchanged: no
    format or audio chunk, two of either, a format chunk cut short, an RF64 image without its size
    chunk, a WAVE64 image (not read), or samples JUCE's readers do not decode (integers of other than
    8, 16, 24 or 32 bits, floating point of other than 32 bits, other encodings). One pass over the
    chunk headers. */
std::string StripAudioFileMetadata (uint8_t* data, size_t& size);

/** True for the start of a WAV (RIFF, RF64, BW64), WAVE64 or AIFF (AIFF, AIFC) image: bytes the walk
    above rewrites or refuses. */
bool IsChunkedAudioImage (const uint8_t* data, size_t size);
} // namespace strumvex
