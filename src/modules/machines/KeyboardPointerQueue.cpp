#include "modules/machines/KeyboardPointerQueue.h"

namespace strumvex
{
void KeyboardPointerQueue::Push (const KeyboardPointerEvent& event)
{
    // While the box holds an unread event, newer events must not overtake it through the ring.
    const bool boxWaiting = (box.load (std::memory_order_acquire) & kFresh) != 0;
    if (! boxWaiting && fifo.getFreeSpace() > 0)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToWrite (1, start1, size1, start2, size2);
        if (size1 > 0)
        {
            ring[(size_t) start1] = event;
            fifo.finishedWrite (1);
            return;
        }
    }
    boxSlots[boxWriteIndex] = event;
    boxWriteIndex = (uint8_t) (box.exchange ((uint8_t) (boxWriteIndex | kFresh), std::memory_order_acq_rel) & kIndexMask);
}
} // namespace strumvex
