// Resource specs as a patch names them: reads the text into its form, description and settings.
#include "settings/ResourceSpec.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    const auto spec = strumvex::ParseResourceSpec (text);
    (void) strumvex::LooksLikePath (text);
    if (! spec.path.empty())
        (void) strumvex::RefusedPathMessage (spec.path);
    return 0;
}
