/*
 * Holds the equaliser's maker function in an atomic pointer; a later registration replaces the
 * earlier one.
 */
#include "modules/framework/modulation/AbstractResynthEQ.h"

#include <atomic>

namespace strumvex
{
namespace
{
std::atomic<ResynthEQMaker> registeredMaker { nullptr };
}

void SetResynthEQMaker (ResynthEQMaker maker) { registeredMaker.store (maker); }

std::unique_ptr<AbstractResynthEQ> MakeResynthEQ (double sampleRate)
{
    // Loaded once, so the null test and the call see the same maker.
    const ResynthEQMaker maker = registeredMaker.load();
    return maker != nullptr ? maker (sampleRate) : nullptr;
}
} // namespace strumvex
