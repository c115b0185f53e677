/*
 * Turns a model file, a stream or a parsed JSON document into a network that is ready to play, and
 * throws on the first fault it meets. The load functions lead to LoadParsedModel, which checks the
 * version and the weights, gathers the fields and passes them to BuildModel. That function checks
 * ranges, builds the network its architecture text selects, probes one copy with a sine and
 * returns a second, prewarmed one. Dimensions are checked before the constructors size anything
 * from them, and the order of the checks decides which error a file with several faults reports.
 */
#include "dsp/nam/NamModelLoader.h"

#include "dsp/nam/NamActivations.h"
#include "dsp/nam/NamConvNet.h"
#include "dsp/nam/NamLstm.h"
#include "dsp/nam/NamModelReader.h"
#include "dsp/nam/NamWaveNet.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <utility>

namespace nam
{
namespace
{
using json = nlohmann::json;

// A missing key reads as null, which fails every conversion with the reader's type error.
const json& Key (const json& object, const char* key)
{
    // Static, so that the returned reference stays valid after the call.
    static const json null;
    if (! object.is_object())
        return object.at (key); // throws the reader's type error
    const auto it = object.find (key);
    return it == object.end() ? null : *it;
}

// Integer field: any number (cut toward zero) or a boolean; values outside int range are refused
// rather than converted.
int ReadInt (const json& object, const char* key)
{
    const json& v = Key (object, key);
    if (v.is_number_float())
    {
        const double d = v.get<double>();
        // Written as a negated test so that NaN is refused as well. Anything just below the upper
        // bound, such as 2147483647.9, is cut to 2147483647 and still fits.
        if (! (d > -2147483648.0 && d < 2147483648.0))
            throw std::runtime_error (std::string ("Model value out of range: ") + key);
        return (int) d;
    }
    // Must come before the signed case: the library also counts unsigned values as integers, and a
    // very large one read as signed would turn negative.
    if (v.is_number_unsigned())
    {
        if (v.get<std::uint64_t>() > (std::uint64_t) INT_MAX)
            throw std::runtime_error (std::string ("Model value out of range: ") + key);
        return (int) v.get<std::uint64_t>();
    }
    if (v.is_number_integer())
    {
        const std::int64_t i = v.get<std::int64_t>();
        if (i < INT_MIN || i > INT_MAX)
            throw std::runtime_error (std::string ("Model value out of range: ") + key);
        return (int) i;
    }
    return v.get<int>(); // booleans; everything else throws the type error
}

bool ReadBool (const json& object, const char* key) { return Key (object, key).get<bool>(); }
std::string ReadString (const json& object, const char* key) { return Key (object, key).get<std::string>(); }

// Reads an integer and holds it to a range with both ends included, so that later size arithmetic
// starts from bounded numbers.
int ReadDimension (const json& object, const char* key, int lowest, int highest)
{
    const int v = ReadInt (object, key);
    if (v < lowest || v > highest)
        throw std::runtime_error (std::string ("Model value out of range: ") + key + " = " + std::to_string (v));
    return v;
}

std::vector<int> ReadDilations (const json& object)
{
    const json& list = Key (object, "dilations");
    if (! list.is_array())
        list.get<std::vector<int>>(); // throws the reader's type error
    if (list.empty())
        throw std::runtime_error ("Model has an empty \"dilations\" list");
    if (list.size() > (size_t) maxModelDimension)
        throw std::runtime_error ("Model has too many layers");
    std::vector<int> result;
    for (const json& entry : list)
    {
        // Wrapping the entry in a small object lets ReadInt apply its rules to a list element: 2.9
        // becomes 2, and an entry beyond int range is refused under the key "d".
        const int d = ReadInt (json::object ({ { "d", entry } }), "d");
        if (d < 1 || d > maxDilation)
            throw std::runtime_error ("Model value out of range: dilation = " + std::to_string (d));
        result.push_back (d);
    }
    return result;
}

// The result points to a shared object that lives as long as the program, so models may keep it
// without owning it. Fast mode counts only if it is on by the time of this lookup.
const activations::Activation* ReadActivation (const json& object)
{
    const std::string name = ReadString (object, "activation");
    const activations::Activation* a = activations::Activation::Get (name);
    if (a == nullptr)
        throw std::runtime_error ("Unrecognized activation: " + name);
    return a;
}

// Reports the zero-based position of the first NaN or infinite weight.
void CheckWeightsFinite (const std::vector<float>& weights)
{
    const auto bad = std::find_if (weights.begin(), weights.end(), [] (float w) { return ! std::isfinite (w); });
    if (bad != weights.end())
        throw std::runtime_error ("Model weight " + std::to_string (bad - weights.begin()) + " is not a finite number");
}

// Finite weights can still overflow inside the network: a built model must answer a full-scale probe
// with finite samples, or it is refused before anything plays through it.
void CheckOutputFinite (DSP& model)
{
    constexpr float radiansPerSample = 0.07f; // a full-scale sine, some 500 Hz at 48 kHz
    std::array<float, kModelProbeSamples> input {}, output {};
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin (radiansPerSample * (float) i);
    // The whole probe runs as one block, and a single NaN or infinity anywhere in its output
    // refuses the model.
    model.Process (input.data(), output.data(), (int) input.size());
    model.CompleteBlock ((int) input.size());
    const auto bad = std::find_if (output.begin(), output.end(), [] (float y) { return ! std::isfinite (y); });
    if (bad != output.end())
        throw std::runtime_error ("Model output is not a finite number (sample " + std::to_string (bad - output.begin())
                                  + " of a full-scale probe)");
}

int ParseVersionPart (const std::string& part, const std::string& whole)
{
    const char* begin = part.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise look like a new one.
    errno = 0;
    const long long v = std::strtoll (begin, &end, 10);
    // No digits were read, as with an empty part. Text after the digits is ignored, so "5-beta"
    // reads as 5.
    if (end == begin)
        throw std::invalid_argument ("Invalid version string: " + whole);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX)
        throw std::out_of_range ("Version string out of range: " + whole);
    return (int) v;
}

// Reads every layer array first, then checks how the arrays fit together, and only then builds. A
// bad single value is therefore reported before a mismatch between arrays.
std::unique_ptr<DSP> BuildWaveNet (const json& config, const std::vector<float>& weights, double rate)
{
    const json& layers = Key (config, "layers");
    if (! layers.is_array())
        layers.get<std::vector<json>>(); // the reader's type error
    if (layers.empty())
        throw std::runtime_error ("Model has an empty \"layers\" list");
    if (layers.size() > (size_t) maxModelDimension)
        throw std::runtime_error ("Model has too many layer arrays");
    std::vector<wavenet::LayerArrayParams> arrays;
    for (const json& l : layers)
    {
        wavenet::LayerArrayParams p;
        p.inputSize = ReadDimension (l, "input_size", 1, maxModelDimension);
        p.conditionSize = ReadDimension (l, "condition_size", 1, maxModelDimension);
        p.headSize = ReadDimension (l, "head_size", 1, maxModelDimension);
        p.channels = ReadDimension (l, "channels", 1, maxModelDimension);
        p.kernelSize = ReadDimension (l, "kernel_size", 1, maxKernelSize);
        p.dilations = ReadDilations (l);
        p.activation = ReadActivation (l);
        p.gated = ReadBool (l, "gated");
        p.headBias = ReadBool (l, "head_bias");
        arrays.push_back (std::move (p));
    }
    const json& head = Key (config, "head");
    if (head.is_number() && head.get<double>() == 0.0)
        throw std::runtime_error ("Head not implemented!");
    (void) Key (config, "head_scale").get<float>();

    // Shapes the network relies on.
    for (size_t i = 0; i < arrays.size(); ++i)
    {
        if (arrays[i].conditionSize != 1)
            throw std::runtime_error ("condition_size of layer " + std::to_string (i) + " must be 1");
        if (i == 0 && arrays[i].inputSize != 1)
            throw std::runtime_error ("input_size of layer 0 must be 1");
        // For example, if array 0 has head_size 8 and channels 16, an array 1 with channels 8 must
        // have input_size 16. The comparison applies only when the channels equal the preceding
        // head_size.
        if (i > 0 && arrays[i].channels == arrays[i - 1].headSize && arrays[i].inputSize != arrays[i - 1].channels)
            throw std::runtime_error ("input_size of layer " + std::to_string (i) + " doesn't match channels of preceding layer");
    }
    if (arrays.back().headSize != 1 && (arrays.size() == 1 || arrays.back().channels == arrays[arrays.size() - 2].headSize))
        throw std::runtime_error ("head_size of the last layer must be 1");
    // The widest single array counts here, not the sum over the arrays. A field of exactly
    // historyColumns - 128 still passes.
    int largest = 1;
    for (const auto& p : arrays)
        largest = std::max (largest, wavenet::WaveNet::ArrayReceptiveField (p));
    if (largest > wavenet::historyColumns - 128)
        throw std::runtime_error ("Receptive field " + std::to_string (largest) + " leaves no room for a 128-sample block");
    return std::make_unique<wavenet::WaveNet> (arrays, weights, rate);
}

// The steps of a load after the text is read: the weights come listed by the text reader, or from
// the document's "weights" value.
std::unique_ptr<DSP> LoadParsedModel (const json& file, std::optional<ListedWeights> listed)
{
    // The version comes first, so a file of an unsupported version reports that and not some later
    // difference in its layout.
    CheckModelVersion (Key (file, "version").get<std::string>());
    // Indexing a const object requires the key to exist, so the test must come before
    // file["weights"]; the optional fields below are guarded in the same way.
    if (! file.is_object() || ! file.contains ("weights"))
        throw std::runtime_error ("Corrupted model file is missing weights.");
    // Weights already listed by the text reader are moved, not listed again from the document.
    ListedWeights weights = listed ? std::move (*listed) : ListWeights (file["weights"]);
    if (weights.count > maxModelWeights)
        throw std::runtime_error ("Model has more than 16777216 weights");
    if (weights.firstFault)
        json (*weights.firstFault).get<double>(); // the reader's type error

    ModelFileData data;
    data.weights = std::move (weights.values);
    data.version = file["version"].get<std::string>();
    data.architecture = ReadString (file, "architecture");
    data.config = Key (file, "config");
    if (file.contains ("metadata"))
        data.metadata = file["metadata"];
    // Without this key the default rate of ModelFileData stays in place.
    if (file.contains ("sample_rate"))
        data.expectedSampleRate = file["sample_rate"].get<double>();
    return BuildModel (std::move (data));
}
} // namespace

Version ParseModelVersion (const std::string& text)
{
    const size_t first = text.find ('.');
    const std::string majorText = text.substr (0, first);
    std::string minorText, patchText;
    if (first != std::string::npos)
    {
        const size_t second = text.find ('.', first + 1);
        minorText = text.substr (first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        if (second != std::string::npos)
            patchText = text.substr (second + 1);
    }
    Version v;
    v.major = ParseVersionPart (majorText, text);
    v.minor = ParseVersionPart (minorText, text);
    v.patch = ParseVersionPart (patchText, text);
    // strtoll accepts a minus sign, so negative parts get this far and have to be refused here.
    if (v.major < 0 || v.minor < 0 || v.patch < 0)
        throw std::invalid_argument ("Negative version component: " + text);
    return v;
}

void CheckModelVersion (const std::string& text)
{
    const Version v = ParseModelVersion (text);
    // Any patch number of 0.5 is accepted; every other major or minor number is refused.
    if (v.major != 0 || v.minor != 5)
        throw std::runtime_error ("Model config is an unsupported version " + text
                                  + ". Try either converting the model to a more recent version, or update your version of the NAM plugin.");
}

std::unique_ptr<DSP> LoadModelFile (const std::filesystem::path& path)
{
    if (! std::filesystem::exists (path))
        throw std::runtime_error ("Config JSON doesn't exist!\n");
    // Only a regular file is asked for its size; anything else that exists passes 0 on as its byte
    // count.
    const std::uintmax_t bytes = std::filesystem::is_regular_file (path) ? std::filesystem::file_size (path) : 0;
    if (bytes > maxModelFileBytes)
        throw std::runtime_error ("Model file is larger than 64 MB");
    std::ifstream stream (path, std::ios::binary);
    if (! stream)
        throw std::runtime_error ("Cannot open model file");
    return LoadModelStream (stream, (size_t) bytes);
}

std::unique_ptr<DSP> LoadModelStream (std::istream& stream, size_t textBytes)
{
    ModelText text = ReadModelText (stream, textBytes);
    // The parsed text is a local that lives until the build ends, so LoadParsedModel can take the
    // document by reference.
    return LoadParsedModel (text.file, std::move (text.weights));
}

std::unique_ptr<DSP> LoadModelJson (const json& file)
{
    // With no listed weights, LoadParsedModel takes them from the document itself.
    return LoadParsedModel (file, std::nullopt);
}

std::unique_ptr<DSP> BuildModel (ModelFileData data)
{
    // LoadParsedModel has checked this already, but BuildModel can also be called directly with
    // data that has not been through it.
    CheckModelVersion (data.version);
    CheckWeightsFinite (data.weights);
    bool hasLoudness = false;
    double loudness = 0.0;
    // Metadata without a loudness is fine: the model then reports that it doesn't know its
    // loudness. A loudness of the wrong type fails here, before anything is built.
    if (data.metadata.is_object() && data.metadata.contains ("loudness"))
    {
        loudness = data.metadata["loudness"].get<double>();
        hasLoudness = true;
    }
    const double rate = data.expectedSampleRate;
    // Only a positive rate is held to the range. Zero or a negative rate skips the test and
    // reaches the model as it is.
    if (rate > 0.0 && (rate < 8000.0 || rate > 384000.0))
        throw std::runtime_error ("Model sample rate out of range: " + std::to_string (rate));
    const json& config = data.config;
    if (! config.is_object())
        config.get<json::object_t>(); // the reader's type error

    // Runs twice on the same data, so it must not move from or change it. It captures by reference
    // and is only valid inside this call.
    const auto build = [&]() -> std::unique_ptr<DSP> {
        std::unique_ptr<DSP> model;
        if (data.architecture == "Linear")
        {
            const int rf = ReadDimension (config, "receptive_field", 1, wavenet::historyColumns);
            model = std::make_unique<Linear> (rf, ReadBool (config, "bias"), data.weights, rate);
        }
        else if (data.architecture == "ConvNet")
        {
            const int channels = ReadDimension (config, "channels", 1, maxModelDimension);
            const std::vector<int> dilations = ReadDilations (config);
            const bool batchnorm = ReadBool (config, "batchnorm");
            model = std::make_unique<convnet::ConvNet> (channels, dilations, batchnorm, ReadActivation (config), data.weights, rate);
        }
        else if (data.architecture == "LSTM")
        {
            // Zero layers are allowed: such an LSTM passes its input through.
            const int layers = ReadDimension (config, "num_layers", 0, maxModelDimension);
            const int inputSize = ReadInt (config, "input_size");
            const int hidden = ReadDimension (config, "hidden_size", 1, maxModelDimension);
            // Each frame carries one audio sample, so the first cell has just one input value to
            // fill.
            if (inputSize != 1)
                throw std::runtime_error ("LSTM input_size must be 1");
            model = std::make_unique<lstm::LSTM> (layers, inputSize, hidden, data.weights, rate);
        }
        else if (data.architecture == "WaveNet")
            model = BuildWaveNet (config, data.weights, rate);
        else
            throw std::runtime_error ("Unrecognized architecture");
        return model;
    };

    // The probe runs on a model of its own, so the one handed out starts as a model always starts.
    {
        // Prewarming puts the probe in the state that playback starts from. The copy is freed at
        // the end of this scope, before the second model is built.
        auto probe = build();
        probe->Prewarm();
        CheckOutputFinite (*probe);
    }
    // Built from the same data as the probed copy, so it is not probed again.
    std::unique_ptr<DSP> model = build();

    if (hasLoudness)
        model->StoreLoudness (loudness);
    // Runs the silent start-up samples now, so the caller receives a model whose history is
    // already settled.
    model->Prewarm();
    return model;
}
} // namespace nam
