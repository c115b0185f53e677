#pragma once
// The queue interface lives with the modules that own queues; the engine implements it.
#include "modules/framework/hosting/OstinelQueue.h"
