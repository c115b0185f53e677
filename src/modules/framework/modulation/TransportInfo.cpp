/*
 * Defines the process-wide transport record, which starts with TransportInfo's defaults.
 */
#include "modules/framework/modulation/TransportInfo.h"

namespace strumvex
{
SeqlockRecord<TransportInfo> CurrentTransport;
} // namespace strumvex
