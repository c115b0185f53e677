// The model file loader on small hand-written files: every refusal with its text, and the files that
// load.
#include "dsp/nam/NamModelLoader.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace
{
using nlohmann::json;

// Builds a JSON list of n equal weights; n = 0 gives an empty list.
std::string Ones (int n)
{
    std::string s = "[";
    for (int i = 0; i < n; ++i)
        s += (i ? ",0.01" : "0.01");
    return s + "]";
}

// The version goes in as raw JSON, so a caller supplies the quotes itself and can also pass a bare
// number. The extra text lands after the weights list and has to begin with its own comma. A
// receptive field of 3 without bias matches the three weights.
std::string Linear (const std::string& version = "\"0.5.0\"", const std::string& extra = "")
{
    return "{\"version\":" + version + ",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":3,\"bias\":false},"
                                       // clang-format off
           "\"weights\":[0.5,0.25,0.125]" + extra + "}";
    // clang-format on
}

// Describes one layer array. Dilations are raw JSON, while the activation is quoted here. Gating
// and head bias stay off, which the weight counts in the tests rely on.
std::string Array (int input, int channels, int head, const std::string& dilations = "[1,2]", int kernel = 3,
                   const std::string& activation = "Tanh", int condition = 1)
{
    return "{\"input_size\":" + std::to_string (input) + ",\"condition_size\":" + std::to_string (condition)
           + ",\"head_size\":" + std::to_string (head) + ",\"channels\":" + std::to_string (channels)
           + ",\"kernel_size\":" + std::to_string (kernel) + ",\"dilations\":" + dilations + ",\"activation\":\"" + activation
           + "\",\"gated\":false,\"head_bias\":false}";
}

// The layers argument is the whole JSON list with its brackets, and head is raw JSON so that a
// value other than null can be tried. The weight count must include one for the head scale.
std::string WaveNet (const std::string& layers, int weights, const std::string& head = "null")
{
    return "{\"version\":\"0.5.0\",\"architecture\":\"WaveNet\",\"config\":{\"layers\":" + layers + ",\"head\":" + head
           + ",\"head_scale\":0.02},\"weights\":" + Ones (weights) + "}";
}

// With the default dilations the matching count is 29; callers pass one more or one less to
// provoke a refusal.
std::string ConvNet (int weights, const std::string& dilations = "[1,2,4]")
{
    return "{\"version\":\"0.5.0\",\"architecture\":\"ConvNet\",\"config\":{\"channels\":2,\"dilations\":" + dilations
           + ",\"batchnorm\":false,\"activation\":\"ReLU\"},\"weights\":" + Ones (weights) + "}";
}

// One cell with hidden size 2 needs 39 weights.
std::string Lstm (int weights, int inputSize = 1)
{
    return "{\"version\":\"0.5.0\",\"architecture\":\"LSTM\",\"config\":{\"num_layers\":1,\"input_size\":"
           + std::to_string (inputSize) + ",\"hidden_size\":2},\"weights\":" + Ones (weights) + "}";
}

// Says which exception a row expects. Only Text rows have their message compared; for the two JSON
// kinds the exception type alone decides.
enum class Kind
{
    Text,
    JsonType,
    JsonParse
};

struct Refusal
{
    const char* name;
    std::string file;
    Kind kind;
    // The complete message, not just its start; left empty for the JSON kinds.
    std::string text;
};

// One array, C 2, K 3, dilations 1 and 2: 2 + 2 * 22 + 2 weights, then the head scale.
constexpr int oneArrayWeights = 49;
// The common tail of the version refusals, starting with the full stop that follows the version
// number.
const std::string unsupported = ". Try either converting the model to a more recent version, or update your version of the NAM plugin.";

// Most rows break one thing in a file that otherwise fits, so that the expected refusal is the one
// reached. The weight counts follow the change: condition size 2 adds 2 weights in each of two
// layers, 49 + 4 = 53, and an input or head size of 2 adds 2, giving 51. Without that, a row could
// stop at a weight mismatch instead.
std::vector<Refusal> Refusals()
{
    // A missing receptive_field is expected as a JSON type error, just like a null value. For the
    // receptive field row, kernel 3 at dilation 32768 gives 1 + 2 * 32768 = 65537.
    return {
        { "not json", "{\"version\": nope", Kind::JsonParse, "" },
        { "top level not an object", "[1, 2]", Kind::JsonType, "" },
        { "version as number", Linear ("0.5"), Kind::JsonType, "" },
        { "architecture as number", "{\"version\":\"0.5.0\",\"architecture\":1,\"config\":{},\"weights\":[]}", Kind::JsonType, "" },
        { "weight as text", "{\"version\":\"0.5.0\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":1,\"bias\":false},\"weights\":[\"x\"]}", Kind::JsonType, "" },
        { "null loudness", Linear ("\"0.5.0\"", ",\"metadata\":{\"loudness\":null}"), Kind::JsonType, "" },
        { "null sample rate", Linear ("\"0.5.0\"", ",\"sample_rate\":null"), Kind::JsonType, "" },
        { "missing config key", "{\"version\":\"0.5.0\",\"architecture\":\"Linear\",\"config\":{\"bias\":false},\"weights\":[1]}", Kind::JsonType, "" },
        { "two-part version", Linear ("\"0.5\""), Kind::Text, "Invalid version string: 0.5" },
        { "negative version", Linear ("\"0.-5.0\""), Kind::Text, "Negative version component: 0.-5.0" },
        { "version out of range", Linear ("\"0.5.2147483648\""), Kind::Text, "Version string out of range: 0.5.2147483648" },
        { "version 0.4.0", Linear ("\"0.4.0\""), Kind::Text, "Model config is an unsupported version 0.4.0" + unsupported },
        { "version 0.6.0", Linear ("\"0.6.0\""), Kind::Text, "Model config is an unsupported version 0.6.0" + unsupported },
        { "version 1.5.0", Linear ("\"1.5.0\""), Kind::Text, "Model config is an unsupported version 1.5.0" + unsupported },
        { "missing weights", "{\"version\":\"0.5.0\",\"architecture\":\"Linear\",\"config\":{}}", Kind::Text, "Corrupted model file is missing weights." },
        { "lower-case architecture", "{\"version\":\"0.5.0\",\"architecture\":\"wavenet\",\"config\":{},\"weights\":[]}", Kind::Text, "Unrecognized architecture" },
        { "linear bias short", "{\"version\":\"0.5.0\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":3,\"bias\":true},\"weights\":[1,2,3]}",
          Kind::Text, "Params vector does not match expected size based on architecture parameters" },
        { "linear bias long", "{\"version\":\"0.5.0\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":3,\"bias\":true},\"weights\":[1,2,3,4,5]}",
          Kind::Text, "Params vector does not match expected size based on architecture parameters" },
        // ConvNet, C 2, no batch norm: 6 + 2 * 10 + 3 = 29 weights.
        { "convnet long", ConvNet (30), Kind::Text, "Didn't touch all the weights when initializing ConvNet" },
        { "convnet short", ConvNet (28), Kind::Text, "Corrupted model file has fewer weights than its ConvNet needs" },
        { "convnet empty dilations", ConvNet (3, "[]"), Kind::Text, "Model has an empty \"dilations\" list" },
        // LSTM, one cell, H 2: 4 * 2 * 3 + 12 + 3 = 39 weights.
        { "lstm short", Lstm (38), Kind::Text, "Corrupted model file has fewer weights than its LSTM needs" },
        { "lstm input size", Lstm (39, 2), Kind::Text, "LSTM input_size must be 1" },
        { "wavenet channels", WaveNet ("[" + Array (1, 2, 2) + "," + Array (2, 3, 1) + "]", 200), Kind::Text,
          "channels of layer 1 (3) doesn't match head_size of preceding layer (2!\n" },
        { "wavenet one too many", WaveNet ("[" + Array (1, 2, 1) + "]", oneArrayWeights + 1), Kind::Text,
          "Weight mismatch: assigned 49 weights, but 50 were provided." },
        { "wavenet one too few", WaveNet ("[" + Array (1, 2, 1) + "]", oneArrayWeights - 1), Kind::Text,
          "Weight mismatch: provided 48 weights, but the model expects more." },
        { "head zero", WaveNet ("[" + Array (1, 2, 1) + "]", oneArrayWeights, "0"), Kind::Text, "Head not implemented!" },
        { "unknown activation", WaveNet ("[" + Array (1, 2, 1, "[1,2]", 3, "Swish") + "]", oneArrayWeights), Kind::Text,
          "Unrecognized activation: Swish" },
        { "condition size", WaveNet ("[" + Array (1, 2, 1, "[1,2]", 3, "Tanh", 2) + "]", 53), Kind::Text, "condition_size of layer 0 must be 1" },
        { "first input size", WaveNet ("[" + Array (2, 2, 1) + "]", 51), Kind::Text, "input_size of layer 0 must be 1" },
        { "chained input size", WaveNet ("[" + Array (1, 2, 2) + "," + Array (3, 2, 1) + "]", 200), Kind::Text,
          "input_size of layer 1 doesn't match channels of preceding layer" },
        { "last head size", WaveNet ("[" + Array (1, 2, 2) + "]", 51), Kind::Text, "head_size of the last layer must be 1" },
        { "empty layers", WaveNet ("[]", 1), Kind::Text, "Model has an empty \"layers\" list" },
        { "empty array dilations", WaveNet ("[" + Array (1, 2, 1, "[]") + "]", 5), Kind::Text, "Model has an empty \"dilations\" list" },
        { "kernel too large", WaveNet ("[" + Array (1, 2, 1, "[1]", 65) + "]", 10), Kind::Text, "Model value out of range: kernel_size = 65" },
        { "dilation too large", WaveNet ("[" + Array (1, 2, 1, "[40000]") + "]", 10), Kind::Text, "Model value out of range: dilation = 40000" },
        { "channels too large", WaveNet ("[" + Array (1, 1025, 1) + "]", 10), Kind::Text, "Model value out of range: channels = 1025" },
        { "huge channels as float", "{\"version\":\"0.5.0\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":1e300,\"bias\":false},\"weights\":[1]}",
          Kind::Text, "Model value out of range: receptive_field" },
        { "receptive field too large", WaveNet ("[" + Array (1, 1, 1, "[32768]") + "]", 10), Kind::Text,
          "Receptive field 65537 leaves no room for a 128-sample block" },
        { "sample rate too low", Linear ("\"0.5.0\"", ",\"sample_rate\":1000"), Kind::Text, "Model sample rate out of range: 1000.000000" },
        { "sample rate too high", Linear ("\"0.5.0\"", ",\"sample_rate\":400000"), Kind::Text, "Model sample rate out of range: 400000.000000" },
    };
}

class LoaderTest : public ::testing::Test
{
protected:
    // Puts the text in a new file and returns its path, since the loader reads from disk.
    std::filesystem::path Write (const std::string& text)
    {
        // The counter gives each file its own name, so one test can write many files without
        // overwriting an earlier one.
        const juce::File f = folder.write ("model" + juce::String (++count) + ".nam", text);
        return std::filesystem::path (f.getFullPathName().toStdString());
    }
    strumvex::test::TempFolder folder;
    int count = 0;
};

TEST_F (LoaderTest, RefusesEachFaultWithItsText)
{
    // The failures inside are non-fatal, so one bad row does not hide the rows after it.
    for (const Refusal& row : Refusals())
    {
        SCOPED_TRACE (row.name);
        const auto path = Write (row.file);
        // The JSON exceptions derive from std::exception, so their handlers must come before the
        // general one; otherwise every row would be judged as Text.
        try
        {
            nam::LoadModelFile (path);
            ADD_FAILURE() << "loaded";
        }
        catch (const json::type_error&)
        {
            EXPECT_EQ (row.kind, Kind::JsonType);
        }
        catch (const json::parse_error&)
        {
            EXPECT_EQ (row.kind, Kind::JsonParse);
        }
        catch (const std::exception& e)
        {
            // Other JSON exceptions also end up here and fail on the text comparison.
            EXPECT_EQ (row.kind, Kind::Text);
            EXPECT_EQ (row.text, e.what());
        }
    }
}

TEST_F (LoaderTest, MissingFileAndOversizedFile)
{
    try
    {
        nam::LoadModelFile (folder.path() + "/absent.nam");
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        // The message ends in a newline, which is part of the comparison.
        EXPECT_STREQ ("Config JSON doesn't exist!\n", e.what());
    }
    const auto big = Write (Linear());
    // Growing the file pads it with zero bytes and leaves the valid model at its start, so the
    // case turns on the size, one byte over the limit.
    std::filesystem::resize_file (big, nam::maxModelFileBytes + 1);
    EXPECT_THROW (nam::LoadModelFile (big), std::runtime_error);
}

TEST_F (LoaderTest, AcceptedVersionsAndRateAndLoudness)
{
    // A later patch number, a suffix after the patch and a leading space are all accepted.
    for (const char* version : { "\"0.5.0\"", "\"0.5.7\"", "\"0.5.1-rc\"", "\" 0.5.0\"" })
    {
        SCOPED_TRACE (version);
        EXPECT_NO_THROW (nam::LoadModelFile (Write (Linear (version))));
    }
    const auto bare = nam::LoadModelFile (Write (Linear()));
    // -1 is how a model reports that its file gave no sample rate.
    EXPECT_EQ (-1.0, bare->ModelSampleRate());
    EXPECT_FALSE (bare->KnowsLoudness());
    try
    {
        // Asking for an unknown loudness throws rather than returning a default, so callers have
        // to check KnowsLoudness first.
        bare->Loudness();
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ ("Asked for loudness of a model that doesn't know how loud it is!", e.what());
    }
    const auto rated = nam::LoadModelFile (Write (Linear ("\"0.5.0\"", ",\"sample_rate\":48000,\"metadata\":{\"loudness\":-18.5}")));
    EXPECT_EQ (48000.0, rated->ModelSampleRate());
    ASSERT_TRUE (rated->KnowsLoudness());
    EXPECT_EQ (-18.5, rated->Loudness());
    // A rate of 0 or less means "not given" and loads.
    EXPECT_NO_THROW (nam::LoadModelFile (Write (Linear ("\"0.5.0\"", ",\"sample_rate\":0"))));
    // Unknown keys and trailing text after the value are ignored; an LSTM list with a surplus loads.
    EXPECT_NO_THROW (nam::LoadModelFile (Write (Linear ("\"0.5.0\"", ",\"extra\":[1,{}]") + " trailing")));
    // 40 is one more than the 39 weights needed; a ConvNet with one too many is refused instead.
    EXPECT_NO_THROW (nam::LoadModelFile (Write (Lstm (40))));
}

TEST_F (LoaderTest, PrewarmCountsAndReceptiveFieldLimit)
{
    // The dilations sum to 7, and the current sample makes 8.
    EXPECT_EQ (8, nam::LoadModelFile (Write (ConvNet (29)))->PrewarmCount());
    auto wavenet = nam::LoadModelFile (Write (WaveNet ("[" + Array (1, 2, 1) + "]", oneArrayWeights)));
    // Kernel 3 reaches back two steps per dilation: 1 + 2 * (1 + 2) = 7.
    EXPECT_EQ (7, wavenet->PrewarmCount());

    // Two arrays of ten layers, kernel 3, dilations 1..512: receptive field 2047.
    const int weights = 2 * (1 + 10 * (3 + 1 + 1 + 1 + 1) + 1) + 1; // C 1
    // Each layer takes 7 weights, so an array has 1 + 70 + 1 = 72, and two arrays plus the head
    // scale make 145.
    auto deep = nam::LoadModelFile (Write (WaveNet ("[" + Array (1, 1, 1, "[1,2,4,8,16,32,64,128,256,512]") + ","
                                                        + Array (1, 1, 1, "[1,2,4,8,16,32,64,128,256,512]") + "]",
                                                    weights)));
    // The prewarm spans both arrays, 1 + 2 * 2 * 1023 = 4093, while the 2047 in the message below
    // belongs to a single array.
    EXPECT_EQ (4093, deep->PrewarmCount());
    // The longest accepted block is 65536 - 2047 = 63489 samples. The vector holds one more for
    // the call that must be refused.
    std::vector<float> block (63490, 0.0f);
    EXPECT_NO_THROW (deep->Process (block.data(), block.data(), 63489));
    // Finishes the accepted block before the next Process call, so the refusal below concerns only
    // the block length.
    deep->CompleteBlock (63489);
    try
    {
        deep->Process (block.data(), block.data(), 63490);
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ ("Asked to accept a buffer of 63490 samples, but the buffer is too short (65536) to get out of the recptive field (2047); copy errors could occur!\n",
                      e.what());
    }
}
// Weights that are no finite number as floats (1e39 is beyond the largest float) are refused by
// their place; finite weights like 3e38 that overflow inside the network are refused by the model's
// output, whatever the architecture. The fixture models with their weights scaled down to 1e-3 still load.
TEST_F (LoaderTest, ModelsWhoseWeightsOrOutputAreNotFiniteAreRefused)
{
    // Loads a fixture, passes every weight through the given function and returns the changed
    // model as text, leaving the rest of its content as it was.
    const auto withWeights = [] (const char* fixture, const std::function<double (double)>& change) {
        json model = json::parse (strumvex::test::readFixture (juce::String ("nam/") + fixture));
        for (auto& w : model["weights"])
            w = change (w.get<double>());
        return model.dump();
    };
    const std::string notFinite = "Model output is not a finite number";
    // In the first two rows the text search finds the second weight of the linear file, and its
    // four characters are replaced by the huge number. The refusal counts weights from 0, hence
    // weight 1. 3e38 still fits in a float, whose largest value is about 3.4e38, so those rows
    // pass the check on single weights and fail on the output.
    const struct
    {
        std::string what;
        std::string file;
        std::string refusal; // the start of the text; empty: loads
    } cases[] = {
        { "a weight of 1e39", Linear ("\"0.5.0\"").replace (Linear().find ("0.25"), 4, "1e39"), "Model weight 1 is not a finite number" },
        { "a weight of -1e39", Linear ("\"0.5.0\"").replace (Linear().find ("0.25"), 4, "-1e39"), "Model weight 1 is not a finite number" },
        { "linear.nam at 3e38", withWeights ("linear.nam", [] (double) { return 3e38; }), notFinite },
        { "convnet.nam at 3e38", withWeights ("convnet.nam", [] (double) { return 3e38; }), notFinite },
        { "lstm.nam at 3e38", withWeights ("lstm.nam", [] (double) { return 3e38; }), notFinite },
        { "wavenet.nam at 3e38", withWeights ("wavenet.nam", [] (double) { return 3e38; }), notFinite },
        { "wavenet.nam at -3e38", withWeights ("wavenet.nam", [] (double) { return -3e38; }), notFinite },
        { "wavenet.nam scaled by 1e-3", withWeights ("wavenet.nam", [] (double w) { return w * 1e-3; }), "" },
        { "lstm.nam scaled by 1e-3", withWeights ("lstm.nam", [] (double w) { return w * 1e-3; }), "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        try
        {
            const auto model = nam::LoadModelFile (Write (c.file));
            // Reaching this line means the file loaded, which is right only for rows without a
            // refusal text.
            EXPECT_EQ (c.refusal, "") << "loaded";
        }
        catch (const std::exception& e)
        {
            // Needed beside the next check, because an empty refusal matches the start of any
            // message and an unexpected exception would pass.
            EXPECT_FALSE (c.refusal.empty()) << e.what();
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ (std::string (e.what()).rfind (c.refusal, 0), 0u) << e.what();
        }
    }
}
} // namespace

namespace
{
// Damaged copies of the fixture models (cut short at many points, single bits flipped): each either
// fails with an exception or loads and runs a block. The address build checks the memory accesses.
TEST_F (LoaderTest, DamagedFixturesFailCleanly)
{
    for (const char* name : { "linear.nam", "lstm.nam", "convnet.nam", "wavenet.nam" })
    {
        SCOPED_TRACE (name);
        const std::string bytes = strumvex::test::readFixture (juce::String ("nam/") + name);
        std::vector<std::string> copies;
        // The step limits this to at most 97 copies whatever the file size: 970 bytes give a step
        // of 11 and 89 cuts. The first cut, at 0, is an empty file.
        for (size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 97)
            copies.push_back (bytes.substr (0, cut));
        // The same scheme with a finer step, at most 211 copies with one flipped bit each.
        for (size_t at = 0; at < bytes.size(); at += 1 + bytes.size() / 211)
        {
            std::string flipped = bytes;
            // The bit number runs from 0 to 6, so the top bit stays as it is and ASCII text
            // remains ASCII. At offset 9 bit 2 flips, which turns a '0' into a '4': the file still
            // parses but holds another number.
            flipped[at] = (char) (flipped[at] ^ (1 << (at % 7)));
            copies.push_back (flipped);
        }
        int loaded = 0;
        for (const std::string& copy : copies)
        {
            try
            {
                // Many flips change only a digit or a name, so loading is a permitted outcome; the
                // model then has to run a block as well.
                auto model = nam::LoadModelFile (Write (copy));
                std::vector<float> block (128, 0.25f);
                // Input and output share one buffer, so this also exercises processing in place.
                model->Process (block.data(), block.data(), 128);
                model->CompleteBlock (128);
                // Counted only after the block has run; an exception from Process leaves the copy
                // uncounted.
                ++loaded;
            }
            catch (const std::exception&)
            {
            }
        }
        // At least one copy has to fail, since the empty one is not valid JSON. This catches a
        // loader that accepts whatever it is given.
        EXPECT_LT (loaded, (int) copies.size());
    }
}
} // namespace
