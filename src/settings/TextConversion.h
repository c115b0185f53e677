#pragma once
// The one way from bytes to juce::String and back.
//
// Text that comes from outside (files, state chunks, patch and settings text, module code, MIDI,
// the network, the command line, the operating system) may be any bytes. juce::String keeps UTF-8
// and trusts it: invalid sequences make it read and copy past its buffer. So the bytes are checked
// here as strict UTF-8 first: overlong forms (C0 80), UTF-16 surrogates (ED A0 80), code points
// above U+10FFFF (F4 90.., F5..FF), stray continuation bytes and sequences cut off by the end of the
// text are each replaced by U+FFFD, one per maximal invalid part, as Unicode recommends. Valid text
// passes unchanged.
//
// A NUL byte cannot be held by a juce::String (it would end the text there and hide what follows),
// so each NUL also becomes U+FFFD: the text keeps its length in characters and nothing after a NUL
// is silently dropped. Text ends where the given length says, never at a NUL.
//
// Any thread but the audio thread: the results allocate.
#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace strumvex
{
juce::String ToJuceString (const char* bytes, size_t length);
juce::String ToJuceString (std::string_view bytes);

// The string's text as UTF-8, checked the same way (a juce::String made elsewhere, from a file
// name the system gave, may hold anything).
std::string ToUtf8 (const juce::String& text);
} // namespace strumvex
