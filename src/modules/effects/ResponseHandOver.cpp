/*
 * Moves each record from pending to active to retired with one owner at a time: whoever exchanges
 * a pointer out must delete it or pass it on.
 */
#include "modules/effects/ResponseHandOver.h"

namespace strumvex
{
ResponseHandOver::~ResponseHandOver()
{
    Collect();
    delete pending.exchange (nullptr);
    delete active;
}

void ResponseHandOver::Publish (std::unique_ptr<ConvolverProcessor> processor, uint64_t seed)
{
    Collect();
    auto* record = new Record { std::move (processor), seed };
    delete pending.exchange (record, std::memory_order_acq_rel);
}

void ResponseHandOver::Collect()
{
    const auto scope = retiredFifo.read (retiredFifo.getNumReady());
    for (int i = 0; i < scope.blockSize1; ++i)
        delete std::exchange (retired[(size_t) (scope.startIndex1 + i)], nullptr);
    for (int i = 0; i < scope.blockSize2; ++i)
        delete std::exchange (retired[(size_t) (scope.startIndex2 + i)], nullptr);
}

bool ResponseHandOver::Take (uint64_t& seed)
{
    // Room in the ring is checked before the record is taken, because the replaced one must then
    // fit. Only this thread fills the ring, so the room cannot shrink in between.
    if (pending.load (std::memory_order_acquire) == nullptr || retiredFifo.getFreeSpace() < 1)
        return false;
    Record* record = pending.exchange (nullptr, std::memory_order_acq_rel);
    if (record == nullptr)
        return false;
    if (active != nullptr)
    {
        // The single slot may fall in either block of the ring. It becomes visible to Collect when
        // scope ends, after the pointer is stored.
        const auto scope = retiredFifo.write (1);
        retired[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = active;
    }
    active = record;
    seed = record->seed;
    return true;
}
} // namespace strumvex
