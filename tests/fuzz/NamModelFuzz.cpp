// Neural amp model files: reads the bytes in one pass as the loader does, builds the network and runs
// one block through it. Any refusal must be an exception; a built model must give finite-sized,
// in-place-safe output without touching memory outside its matrices. The same bytes read as a whole
// document first must give the same error, or a model with the same output to the bit.
#include "dsp/nam/NamActivations.h"
#include "dsp/nam/NamModelLoader.h"

#include "fuzz/FuzzCheck.h"

#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

namespace
{
struct FuzzLoad
{
    std::string error;
    float block[192] = {};
    int prewarm = 0;
};

template <typename Load>
FuzzLoad RunLoad (Load load)
{
    FuzzLoad result;
    try
    {
        std::unique_ptr<nam::DSP> model = load();
        FUZZ_CHECK (model != nullptr);
        result.prewarm = model->PrewarmCount();
        for (int i = 0; i < 192; ++i)
            result.block[i] = (float) (i % 7) * 0.1f - 0.3f;
        model->Process (result.block, result.block, 128);
        model->CompleteBlock (128);
        model->Process (result.block + 128, result.block + 128, 64);
        model->CompleteBlock (64);
    }
    catch (const std::exception& e)
    {
        result.error = std::string (typeid (e).name()) + ": " + e.what();
    }
    return result;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    nam::activations::Activation::UseFastTanh();
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    const FuzzLoad onePass = RunLoad ([&] {
        std::istringstream stream (bytes);
        return nam::LoadModelStream (stream, size);
    });
    const FuzzLoad document = RunLoad ([&] {
        std::istringstream stream (bytes);
        nlohmann::json file;
        stream >> file;
        return nam::LoadModelJson (file);
    });
    FUZZ_CHECK (onePass.error == document.error);
    FUZZ_CHECK (onePass.prewarm == document.prewarm);
    FUZZ_CHECK (std::memcmp (onePass.block, document.block, sizeof (onePass.block)) == 0);
    return 0;
}
