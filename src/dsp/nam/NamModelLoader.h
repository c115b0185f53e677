#pragma once
// Reads neural amp model files (".nam": one JSON object with "version", "architecture", "config",
// "weights", optional "sample_rate" and "metadata") and builds the network they describe. The files
// come from outside: every size is checked before anything is allocated for it, a model whose weights
// or output are not finite numbers is refused, and every failure is thrown as an exception whose text
// says what is wrong.

#include "dsp/nam/NamDsp.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace nam
{
struct Version
{
    int major = 0, minor = 0, patch = 0;
};

struct ModelFileData
{
    std::string version;
    std::string architecture;
    nlohmann::json config;
    nlohmann::json metadata;
    std::vector<float> weights;
    double expectedSampleRate = -1.0;
};

// Limits on what a model file may ask for.
constexpr std::uintmax_t maxModelFileBytes = 64u * 1024u * 1024u;
constexpr size_t maxModelWeights = 16u * 1024u * 1024u;
constexpr int maxModelDimension = 1024;
constexpr int maxKernelSize = 64;
constexpr int maxDilation = 32768;
// A built model is refused unless a full-scale probe of this many samples comes out finite.
constexpr int kModelProbeSamples = 128;

Version ParseModelVersion (const std::string& text);
void CheckModelVersion (const std::string& text);

std::unique_ptr<DSP> LoadModelFile (const std::filesystem::path& path);
// Reads one JSON value from the stream (what follows it is left unread) without building a document
// of the whole text, and builds the model; gives the same model or error as LoadModelJson of the value.
// textBytes: the text's length when known, else 0.
std::unique_ptr<DSP> LoadModelStream (std::istream& stream, size_t textBytes = 0);
// Builds from a parsed file value (the top-level JSON object).
std::unique_ptr<DSP> LoadModelJson (const nlohmann::json& file);
std::unique_ptr<DSP> BuildModel (ModelFileData data);
} // namespace nam
