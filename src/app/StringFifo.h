#pragma once
// A fixed ring of texts handed from one thread to another (progress lines of the plug-in scanner
// for the interface's timer). Holds at most capacity - 1 texts.
//
// Not for the audio thread: pushing and popping copy strings under a short lock. The lock is there
// because pushDroppingOldest discards the oldest text from the writer's side, which would
// otherwise race with the reader taking the same text.
#include <juce_core/juce_core.h>

#include <vector>

namespace strumvex
{
class StringFifo
{
public:
    explicit StringFifo (int capacity);

    // Copies as many of the n texts as fit; returns the number copied.
    int push (const juce::String* texts, int n);
    // Moves up to n texts, oldest first, into out; returns the number taken.
    int pop (juce::String* out, int n);
    // Adds one text, discarding the oldest one when the ring is full.
    void pushDroppingOldest (const juce::String& text);

    int getNumReady() const;

private:
    int pushLocked (const juce::String* texts, int n);
    int popLocked (juce::String* out, int n);

    juce::AbstractFifo fifo;
    std::vector<juce::String> items;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (StringFifo)
};
} // namespace strumvex
