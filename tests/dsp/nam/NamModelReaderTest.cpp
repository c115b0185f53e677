// The model file's one-pass reader: a file read by it gives the same model (the same output to the
// bit) or the same error as the whole document read first, on the fixtures and on texts that aim
// at what it keeps and drops; and what it keeps stays small whatever the file holds.
#include "dsp/nam/NamActivations.h"
#include "dsp/nam/NamModelLoader.h"
#include "dsp/nam/NamModelReader.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <typeinfo>

namespace
{
using nlohmann::json;

// What a load gave: the error's kind and text, or the model's answers and 200 samples of output.
struct LoadOutcome
{
    std::string error;
    std::vector<float> output;
    int prewarm = 0;
    double rate = 0.0, loudness = 0.0;
    bool knowsLoudness = false;
};

template <typename Load>
LoadOutcome Outcome (Load load)
{
    LoadOutcome o;
    try
    {
        auto model = load();
        o.prewarm = model->PrewarmCount();
        o.rate = model->ModelSampleRate();
        o.knowsLoudness = model->KnowsLoudness();
        o.loudness = o.knowsLoudness ? model->Loudness() : 0.0;
        o.output.resize (200);
        for (int t = 0; t < 200; ++t)
            o.output[(size_t) t] = t == 0 ? 1.0f : 0.3f * std::sin (0.07f * (float) t);
        for (int at : { 0, 128 })
        {
            const int n = at == 0 ? 128 : 72;
            model->Process (o.output.data() + at, o.output.data() + at, n);
            model->CompleteBlock (n);
        }
    }
    catch (const std::exception& e)
    {
        o.error = std::string (typeid (e).name()) + ": " + e.what();
    }
    return o;
}

LoadOutcome ReadInOnePass (const std::string& text)
{
    return Outcome ([&] {
        std::istringstream stream (text);
        return nam::LoadModelStream (stream, text.size());
    });
}

LoadOutcome ReadAsDocument (const std::string& text)
{
    return Outcome ([&] {
        std::istringstream stream (text);
        json file;
        stream >> file;
        return nam::LoadModelJson (file);
    });
}

void ExpectSameOutcome (const LoadOutcome& a, const LoadOutcome& b)
{
    EXPECT_EQ (b.error, a.error);
    EXPECT_EQ (b.prewarm, a.prewarm);
    EXPECT_EQ (b.rate, a.rate);
    EXPECT_EQ (b.knowsLoudness, a.knowsLoudness);
    EXPECT_EQ (b.loudness, a.loudness);
    ASSERT_EQ (b.output.size(), a.output.size());
    // Bit for bit, not-a-number included.
    if (! a.output.empty())
        EXPECT_EQ (0, std::memcmp (b.output.data(), a.output.data(), sizeof (float) * a.output.size()));
}

std::string LinearWith (const std::string& weights, const std::string& extra = "", int taps = 3)
{
    return "{\"version\":\"0.5.0\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":" + std::to_string (taps)
           + ",\"bias\":false}" + extra + ",\"weights\":" + weights + "}";
}

// One array of two channels, kernel 3, dilations 1 and 2: 48 weights and the head scale.
std::string WaveNetWith (const std::string& layerExtra, const std::string& configExtra = "", const std::string& top = "")
{
    std::string w = "[";
    for (int i = 0; i < 48; ++i)
        w += (i ? "," : "") + std::to_string ((i % 9) * 0.05 - 0.2);
    return "{\"version\":\"0.5.0\",\"architecture\":\"WaveNet\"" + top + ",\"config\":{\"layers\":[{\"input_size\":1,"
                                                                         // clang-format off
           "\"condition_size\":1,\"head_size\":1,\"channels\":2,\"kernel_size\":3,\"dilations\":[1,2],\"activation\":\"Tanh\","
           "\"gated\":false,\"head_bias\":false" + layerExtra + "}],\"head\":null,\"head_scale\":0.02" + configExtra + "},\"weights\":"
           // clang-format on
           + w + ",0.5]}";
}

std::string Repeated (const std::string& item, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += (i ? "," : "") + item;
    return s;
}

struct SameCase
{
    const char* name;
    std::string text;
    bool loads;
};

std::vector<SameCase> SameCases()
{
    const std::string w3 = "[0.5,-0.25,0.125]";
    return {
        // Numbers in every form the reader gives them, and the values a float cannot hold.
        { "integers", LinearWith ("[3,-2,0]"), true },
        { "beyond 64 bits", LinearWith ("[18446744073709551615,-9223372036854775808,123456789012345678901234567890]"), true },
        { "beyond float range (refused: no finite weight)", LinearWith ("[1e39,-1e39,1e-50]"), false },
        { "negative zero", LinearWith ("[-0.0,0,-0]"), true },
        { "exponents", LinearWith ("[1E2,2.5e-3,-7e+1]"), true },
        { "beyond double range", LinearWith ("[1e400,0,0]"), false },
        // Entries that are not numbers, first or after good ones.
        { "null entry", LinearWith ("[0.5,null,1]"), false },
        { "boolean entry", LinearWith ("[0.5,1,true]"), false },
        { "text entry", LinearWith ("[\"0.5\",1,1]"), false },
        { "list entry", LinearWith ("[0.5,1,[1,[2]]]"), false },
        { "object entry", LinearWith ("[{\"a\":[1]},1,1]"), false },
        { "fault then too long", LinearWith ("[null,1,1,1]"), false },
        // The "weights" key: missing, not a list, repeated (the last one counts), not at the top.
        { "weights missing", "{\"version\":\"0.5.0\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":1,\"bias\":false}}", false },
        { "weights a number", LinearWith ("7"), false },
        { "weights an object", LinearWith ("{\"a\":[1,2,3]}"), false },
        { "weights text", LinearWith ("\"[1,2,3]\""), false },
        { "weights null", LinearWith ("null"), false },
        { "weights repeated, last short", LinearWith (w3 + ",\"weights\":[1,2]"), false },
        { "weights repeated, last good", LinearWith ("[1,2]," + std::string ("\"weights\":") + w3), true },
        { "weights list then number", LinearWith (w3 + ",\"weights\":5"), false },
        { "weights number then list", LinearWith ("5,\"weights\":" + w3), true },
        { "weights only in metadata", "{\"version\":\"0.5.0\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":1,\"bias\":false},\"metadata\":{\"weights\":[1]}}", false },
        // Keys nobody reads, holding anything, at every level.
        // clang-format off
        { "unread keys", WaveNetWith (",\"notes\":[1,{\"x\":[]}],\"weights\":[1]", ",\"training\":{\"epochs\":[1,2,3]},\"weights\":7",
                                      ",\"metadata\":{\"loudness\":-18.5,\"gear\":{\"make\":[\"x\"]},\"weights\":[]},\"extra\":[[[[[]]]]]"), true },
        // clang-format on
        { "head a list", WaveNetWith ("", ",\"head\":[0,0]"), true },
        { "head zero", WaveNetWith ("", ",\"head\":0"), false },
        { "repeated config key", WaveNetWith ("", ",\"head_scale\":[1]"), false },
        { "repeated layer key", WaveNetWith (",\"channels\":{\"n\":2}"), false },
        { "activation an object", WaveNetWith (",\"activation\":{\"name\":\"Tanh\"}"), false },
        { "dilation entry a list", WaveNetWith (",\"dilations\":[1,[2]]"), false },
        { "layer entry a list", "{\"version\":\"0.5.0\",\"architecture\":\"WaveNet\",\"config\":{\"layers\":[[1]],\"head\":null,\"head_scale\":1},\"weights\":[]}", false },
        { "layer entry a number", "{\"version\":\"0.5.0\",\"architecture\":\"WaveNet\",\"config\":{\"layers\":[5],\"head\":null,\"head_scale\":1},\"weights\":[]}", false },
        { "1024 dilations", WaveNetWith (",\"kernel_size\":1,\"dilations\":[" + Repeated ("1", 1024) + "]"), false },
        { "1025 dilations", WaveNetWith (",\"dilations\":[" + Repeated ("1", 1025) + "]"), false },
        { "3000 dilations", WaveNetWith (",\"dilations\":[" + Repeated ("[1]", 3000) + "]"), false },
        // clang-format off
        { "2000 layers", "{\"version\":\"0.5.0\",\"architecture\":\"WaveNet\",\"config\":{\"layers\":[" + Repeated ("{\"channels\":[1]}", 2000)
                             + "],\"head\":null,\"head_scale\":1},\"weights\":[]}", false },
        { "convnet dilations too many", "{\"version\":\"0.5.0\",\"architecture\":\"ConvNet\",\"config\":{\"channels\":1,\"dilations\":["
                                            + Repeated ("1", 1030) + "],\"batchnorm\":false,\"activation\":\"ReLU\"},\"weights\":[]}", false },
        // clang-format on
        // Values where the loader takes a single value, and the containers it reads, of other types.
        { "version a list", LinearWith (w3, ",\"version\":[0,5,0]"), false },
        { "architecture an object", LinearWith (w3, ",\"architecture\":{}"), false },
        { "sample rate a list", LinearWith (w3, ",\"sample_rate\":[48000]"), false },
        { "loudness an object", LinearWith (w3, ",\"metadata\":{\"loudness\":{\"db\":-3}}"), false },
        { "metadata a list", LinearWith (w3, ",\"metadata\":[{\"loudness\":-3}]"), true },
        { "rate and loudness", LinearWith (w3, ",\"sample_rate\":44100,\"metadata\":{\"loudness\":-9.25}"), true },
        { "config a list", LinearWith (w3, ",\"config\":[{\"receptive_field\":3}]"), false },
        { "config a number", LinearWith (w3, ",\"config\":3"), false },
        { "file a list", "[{\"version\":\"0.5.0\"}]", false },
        { "file a text", "\"0.5.0\"", false },
        { "file a number", "12", false },
        // Text that is not JSON, or more than one value.
        { "empty", "", false },
        { "cut inside the weights", LinearWith (w3).substr (0, LinearWith (w3).size() - 8), false },
        { "cut inside an unread key", LinearWith (w3, ",\"x\":[[1,{\"a\":"), false },
        { "bad escape in an unread key", LinearWith (w3, ",\"x\":\"\\q\""), false },
        { "trailing text", LinearWith (w3) + " {} trailing", true },
    };
}

class ModelReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { nam::activations::Activation::UseFastTanh(); }
};

TEST_F (ModelReaderTest, SameModelOrErrorAsTheWholeDocument)
{
    for (const SameCase& row : SameCases())
    {
        SCOPED_TRACE (row.name);
        const LoadOutcome onePass = ReadInOnePass (row.text);
        EXPECT_EQ (row.loads, onePass.error.empty()) << onePass.error;
        ExpectSameOutcome (onePass, ReadAsDocument (row.text));
    }
    for (const char* name : { "linear.nam", "lstm.nam", "convnet.nam", "wavenet.nam" })
    {
        SCOPED_TRACE (name);
        const std::string text = strumvex::test::readFixture (juce::String ("nam/") + name);
        const LoadOutcome onePass = ReadInOnePass (text);
        EXPECT_EQ ("", onePass.error);
        ExpectSameOutcome (onePass, ReadAsDocument (text));
        const auto path = strumvex::test::fixture (juce::String ("nam/") + name).getFullPathName().toStdString();
        ExpectSameOutcome (Outcome ([&] { return nam::LoadModelFile (path); }), onePass);
    }
}

// Each weight's float, read off a Linear model's answer to an impulse.
TEST_F (ModelReaderTest, KnownWeightsExactly)
{
    const std::string text = LinearWith ("[0.5,-0.25,3,0,-0.0,18446744073709551615,-9223372036854775808,1e-50,0.1,-1.5e3]", "", 10);
    std::istringstream stream (text);
    auto model = nam::LoadModelStream (stream);
    std::vector<float> x (10, 0.0f);
    x[0] = 1.0f;
    model->Process (x.data(), x.data(), 10);
    EXPECT_EQ ((std::vector<float> { 0.5f, -0.25f, 3.0f, 0.0f, 0.0f, 18446744073709551616.0f, -9223372036854775808.0f, 0.0f, 0.1f, -1500.0f }), x);
}

// What the reader keeps of a file: the keys the loader reads, the first entries of long lists, the
// type of a container where a value belongs; the weights as floats, apart.
TEST_F (ModelReaderTest, KeepsOnlyWhatTheLoaderReads)
{
    const std::string text = "{\"version\":\"0.5.0\",\"notes\":[1,2,{\"a\":[3]}],\"metadata\":{\"loudness\":-3,\"gear\":{\"a\":1}},"
                             // clang-format off
                             "\"config\":{\"layers\":[{\"channels\":2,\"extra\":[1],\"dilations\":[" + Repeated ("1", 3000) + "]}],"
                             "\"head\":{\"a\":[1,2]},\"junk\":1,\"head_scale\":[[1]]},\"weights\":[1,-2,2.5,true,null,[7,8]],\"sample_rate\":48000} 5";
    // clang-format on
    std::istringstream stream (text);
    const nam::ModelText kept = nam::ReadModelText (stream);
    json expected = json::parse ("{\"version\":\"0.5.0\",\"metadata\":{\"loudness\":-3},\"config\":{\"layers\":[{\"channels\":2,"
                                 "\"dilations\":[]}],\"head\":{},\"head_scale\":[]},\"weights\":[],\"sample_rate\":48000}");
    expected["config"]["layers"][0]["dilations"] = std::vector<int> ((size_t) nam::maxModelDimension + 1, 1);
    EXPECT_EQ (expected, kept.file);
    ASSERT_TRUE (kept.weights.has_value());
    EXPECT_EQ (6u, kept.weights->count);
    EXPECT_EQ ((std::vector<float> { 1.0f, -2.0f, 2.5f }), kept.weights->values);
    EXPECT_EQ (json::value_t::boolean, kept.weights->firstFault);
}

// A list one entry past the limit is counted whole but keeps no more floats than the limit.
TEST_F (ModelReaderTest, LongestWeightsListKeepsTheLimit)
{
    const size_t entries = nam::maxModelWeights + 1;
    std::string text = "{\"weights\":[" + std::string (2 * entries - 1, ',') + "]}";
    for (size_t i = 0; i < entries; ++i)
        text[12 + 2 * i] = '0';
    std::istringstream stream (text);
    const nam::ModelText kept = nam::ReadModelText (stream, text.size());
    ASSERT_TRUE (kept.weights.has_value());
    EXPECT_EQ (nam::maxModelWeights + 1, kept.weights->count);
    EXPECT_EQ (nam::maxModelWeights, kept.weights->values.size());
    EXPECT_LE (kept.weights->values.capacity(), nam::maxModelWeights);
}
} // namespace
