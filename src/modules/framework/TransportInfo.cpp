/*
 * Defines the one shared transport record, which exists for the program's whole run.
 */
#include "modules/framework/TransportInfo.h"

namespace strumvex
{
SeqlockRecord<TransportInfo> CurrentTransport;
} // namespace strumvex
