/*
 * Pairs a juce::AbstractFifo, which works out the positions, with a vector that stores the texts.
 * The public methods take the lock and leave the work to pushLocked and popLocked, so
 * pushDroppingOldest can try, discard and retry without another thread coming between.
 */
#include "app/StringFifo.h"

namespace strumvex
{
// One place stays free, so 2 is the smallest ring that can hold a text.
StringFifo::StringFifo (int capacity) : fifo (juce::jmax (2, capacity)), items ((size_t) juce::jmax (2, capacity)) {}

int StringFifo::push (const juce::String* texts, int n)
{
    const juce::ScopedLock sl (lock);
    return pushLocked (texts, n);
}

int StringFifo::pop (juce::String* out, int n)
{
    const juce::ScopedLock sl (lock);
    return popLocked (out, n);
}

void StringFifo::pushDroppingOldest (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    if (pushLocked (&text, 1) == 0)
    {
        juce::String discarded;
        popLocked (&discarded, 1);
        pushLocked (&text, 1);
    }
}

int StringFifo::getNumReady() const { return fifo.getNumReady(); }

int StringFifo::pushLocked (const juce::String* texts, int n)
{
    if (n <= 0)
        return 0;
    // The places count as written when scope is destroyed, after the copies. Texts that wrap past
    // the end go into the second block.
    const auto scope = fifo.write (n);
    int copied = 0;
    for (int i = 0; i < scope.blockSize1; ++i)
        items[(size_t) (scope.startIndex1 + i)] = texts[copied++];
    for (int i = 0; i < scope.blockSize2; ++i)
        items[(size_t) (scope.startIndex2 + i)] = texts[copied++];
    return copied;
}

int StringFifo::popLocked (juce::String* out, int n)
{
    if (n <= 0)
        return 0;
    const auto scope = fifo.read (n);
    int taken = 0;
    for (int i = 0; i < scope.blockSize1; ++i)
        out[taken++] = std::move (items[(size_t) (scope.startIndex1 + i)]);
    for (int i = 0; i < scope.blockSize2; ++i)
        out[taken++] = std::move (items[(size_t) (scope.startIndex2 + i)]);
    return taken;
}
} // namespace strumvex
