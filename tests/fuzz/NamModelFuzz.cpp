// Neural amp model files: parses the bytes as the loader does, builds the network and runs one block
// through it. Any refusal must be an exception; a built model must give finite-sized, in-place-safe
// output without touching memory outside its matrices.
#include "dsp/nam/NamActivations.h"
#include "dsp/nam/NamModelLoader.h"

#include "fuzz/FuzzCheck.h"

#include <exception>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    nam::activations::Activation::UseFastTanh();
    std::istringstream stream (std::string (reinterpret_cast<const char*> (data), size));
    try
    {
        nlohmann::json file;
        stream >> file;
        auto model = nam::LoadModelJson (file);
        FUZZ_CHECK (model != nullptr);
        float block[128];
        for (int i = 0; i < 128; ++i)
            block[i] = (float) (i % 7) * 0.1f - 0.3f;
        model->Process (block, block, 128);
        model->CompleteBlock (128);
        model->Process (block, block, 64);
        model->CompleteBlock (64);
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
