#include "modules/vudu/VuduProcessors.h"

#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/vudu/DeepExpressorModule.h"

namespace strumvex
{
void RegisterVuduProcessors()
{
    RegisterBuiltInProcessor ("DeepExpressorProcessor", &MakeModuleProcessor<DeepExpressorProcessor, DeepExpressorModule>);
}
} // namespace strumvex
