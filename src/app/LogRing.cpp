/*
 * Stores log text byte by byte in a ring and hands it back one byte per call.
 */
#include "app/LogRing.h"

namespace strumvex
{
void LogRing::pushByte (char c)
{
    // One place stays empty to tell a full ring from an empty one, so at 99,999 waiting bytes the
    // oldest is dropped before the new one is stored.
    if (fifo.getFreeSpace() == 0)
        fifo.finishedRead (1);
    const auto write = fifo.write (1);
    if (write.blockSize1 > 0)
        bytes[write.startIndex1] = c;
}

void LogRing::PushLine (const juce::String& text)
{
    std::lock_guard<std::mutex> guard (mutex);
    PushLineUnlocked (text);
}

void LogRing::PushLineUnlocked (const juce::String& text)
{
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        pushByte (*p);
    pushByte ('\n');
}

bool LogRing::ReadLog (char& c)
{
    std::lock_guard<std::mutex> guard (mutex);
    const auto read = fifo.read (1);
    if (read.blockSize1 == 0)
        return false;
    c = bytes[read.startIndex1];
    return true;
}

int LogRing::GetNumReady() const
{
    std::lock_guard<std::mutex> guard (mutex);
    return fifo.getNumReady();
}
} // namespace strumvex
