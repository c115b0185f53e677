#pragma once
// Reading ".sfz" instruments: the headers "group" and "region" and the opcodes the sampler plays
// ("group_label", "default_path", "sample", "pitch_keycenter", "offset", "end", "lovel", "hivel",
// "loop_start", "loop_end"); everything else is skipped. Two instruments are built in and read no file.
// Any thread; no state is kept between calls.
#include "modules/synths/sampler/readers/SampleInstrument.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>

namespace strumvex
{
// The path names of the built-in instruments.
inline constexpr const char* kBuiltInCelloPath = "/Velmora/Cello.sfz";
inline constexpr const char* kBuiltInBassoonPath = "/Velmora/Bassoon.sfz";

// Largest instrument file that is read.
constexpr int64_t kMaxInstrumentFileBytes = int64_t (16) << 20;

/** Appends the groups of the instrument at path (a built-in name, or a file read whole as UTF-8 or,
    after a byte-order mark, UTF-16) to groups. A missing, unreadable or oversized file adds nothing.
    Always true. */
bool ImportSfzInstrument (const std::string& path, SampleGroupList& groups);

/** Appends the groups of an SFZ text to groups. Always true. */
bool SfzReader (std::string_view text, SampleGroupList& groups);

/** Moves position past carriage returns, line feeds, tabs and spaces inside the line. */
void SkipSfzBlanks (std::string_view line, int32_t& position);

/** The built-in instrument texts. */
const std::string& BuiltInCelloText();
const std::string& BuiltInBassoonText();

/** The absolute path as a file, or none for a relative path or one that is not valid UTF-8. */
std::optional<juce::File> InstrumentPathFile (const std::string& path);

/** The bytes of the file at the absolute path; false when it is not a regular file, cannot be read or
    is larger than maxBytes. */
bool ReadInstrumentBytes (const std::string& path, juce::MemoryBlock& bytes, int64_t maxBytes = kMaxInstrumentFileBytes);

/** The text of a file (UTF-8, or UTF-16 after a byte-order mark); empty when it is not a regular file,
    cannot be read or is larger than maxBytes. Shared by the instrument readers. */
std::string ReadInstrumentText (const std::string& path, int64_t maxBytes = kMaxInstrumentFileBytes);
} // namespace strumvex
