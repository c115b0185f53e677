#include "modules/vudu/VuduProcessors.h"

#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/vudu/DeepExpressorModule.h"
#include "modules/vudu/ResynthEQ.h"

namespace strumvex
{
void RegisterVuduProcessors()
{
    SetResynthEQMaker (&ResynthEQ::Make);
    RegisterBuiltInProcessor ("DeepExpressorProcessor", &MakeModuleProcessor<DeepExpressorProcessor, DeepExpressorModule>);
}
} // namespace strumvex
