#pragma once
// The ring of recent log characters that the console screen and modules read back: 100,000
// places, so at most 99,999 characters wait; when full the oldest characters are dropped.
// Writers: any thread except the audio thread (log lines, engine messages, command texts).
// Reader: the console screen or module code, one character per call. A mutex keeps writers and
// the reader apart; the crash path writes without it because the process is about to end.
#include <juce_core/juce_core.h>
#include <mutex>
#include <string>

namespace strumvex
{
class LogRing
{
public:
    static constexpr int capacity = 100000;

    LogRing() = default;

    // Appends the UTF-8 bytes of text followed by one newline.
    void PushLine (const juce::String& text);
    // The same without taking the lock; only for the crash handler.
    void PushLineUnlocked (const juce::String& text);
    // Takes the oldest character; false when the ring is empty.
    bool ReadLog (char& c);
    int GetNumReady() const;

private:
    void pushByte (char c);

    mutable std::mutex mutex;
    juce::AbstractFifo fifo { capacity };
    char bytes[capacity] {};
};
} // namespace strumvex
