// The networks' outputs against the same arithmetic written out as plain loops over the fixture
// models' weights, and the activations' values.
#include "dsp/nam/NamActivations.h"
#include "dsp/nam/NamModelLoader.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace
{
using nlohmann::json;

// Parses the fixture as plain JSON, apart from the model loader, so the reference loops take their
// weights from the file itself. A file that cannot be opened or parsed makes json::parse throw,
// which fails the test.
json modelJson (const char* name)
{
    std::ifstream f (strumvex::test::fixture (juce::String ("nam/") + name).getFullPathName().toStdString());
    return json::parse (f);
}

std::filesystem::path FixturePath (const char* name)
{
    return strumvex::test::fixture (juce::String ("nam/") + name).getFullPathName().toStdString();
}

// Rational approximation of tanh, with one formula for both signs. It is not clamped: at x = 10 it
// gives about 1.00033. The networks are compared with this, not with std::tanh, so it has to stay
// the same formula as the fast tanh they run.
float RefTanh (float x)
{
    const float a = std::fabs (x), x2 = x * x;
    return x * (2.4555075f + 2.4555075f * a + (0.89322984f + 0.82122666f * a) * x2)
           / (2.4450665f + (2.4450665f + x2) * std::fabs (x + 0.8146427f * x * a));
}
// Uses the identity sigmoid(x) = (tanh(x / 2) + 1) / 2, so it carries the error of RefTanh; at 0
// it is exactly 0.5.
float RefSigmoid (float x) { return (RefTanh (x / 2) + 1) / 2; }

// Two sines of unrelated frequencies, peak below 0.9, so that a wrong delay or swapped taps show
// up in the output. The values depend on n only through the length.
std::vector<float> Signal (int n)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = 0.6f * std::sin (0.05f * (float) i) + 0.3f * std::sin (0.31f * (float) i + 1.0f);
    return x;
}

// Runs the model over x in blocks of the given sizes.
std::vector<float> RunBlocks (nam::DSP& model, const std::vector<float>& x, std::initializer_list<int> blocks)
{
    std::vector<float> y (x.size());
    size_t at = 0;
    while (at < x.size())
        for (int b : blocks)
        {
            // The sizes are used in turn, over and over, and the last block is cut to what is
            // left: 64 samples with { 5, 17 } run as 5, 17, 5, 17, 5, 15. Sizes must be above
            // zero, since a leading 0 would leave the outer loop running forever.
            const int n = (int) std::min<size_t> ((size_t) b, x.size() - at);
            if (n == 0)
                break;
            // Process takes a non-const input pointer, hence the cast; the output goes to a
            // separate buffer so that x can still serve the reference loops.
            model.Process (const_cast<float*> (x.data() + at), y.data() + at, n);
            // Has to follow each Process with the same n, before the next block, so that the
            // history lines up across block borders.
            model.CompleteBlock (n);
            at += (size_t) n;
        }
    return y;
}

// x with `prewarm` zeros in front, as the model saw them.
float At (const std::vector<float>& x, long t) { return t < 0 ? 0.0f : x[(size_t) t]; }

class NetworksTest : public ::testing::Test
{
protected:
    // Runs before any model is loaded. Exact tanh(1) is 0.761594 and the fast form gives 0.761844,
    // a gap far wider than the tolerances below, so without this switch the comparisons with
    // RefTanh would fail.
    void SetUp() override { nam::activations::Activation::UseFastTanh(); }
};

TEST_F (NetworksTest, FastActivations)
{
    // Apply works in place on an array; x is the lambda's own copy, used as an array of one.
    auto apply = [] (const char* name, float x) { nam::activations::Activation::Get (name)->Apply (&x, 1); return x; };
    EXPECT_NEAR (0.761844f, apply ("Tanh", 1.0f), 2e-6);
    // A value above 1 is right here: the fast form overshoots and is not limited.
    EXPECT_NEAR (1.00033f, apply ("Tanh", 10.0f), 1e-5);
    EXPECT_EQ (1.0f, apply ("Hardtanh", 3.0f));
    EXPECT_EQ (-1.0f, apply ("Hardtanh", -3.0f));
    EXPECT_EQ (0.0f, apply ("ReLU", -2.0f));
    EXPECT_EQ (0.5f, apply ("Sigmoid", 0.0f));
    // Names are matched by case, and an unknown one gives a null pointer rather than an exception.
    EXPECT_EQ (nullptr, nam::activations::Activation::Get ("tanh"));
}

TEST_F (NetworksTest, LinearImpulse)
{
    const std::string file = "{\"version\":\"0.5.0\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":3,\"bias\":false},\"weights\":[0.5,-0.25,0.125]}";
    auto model = nam::LoadModelJson (json::parse (file));
    std::vector<float> x { 1, 0, 0, 0 };
    // The first block holds only the impulse, so the answers at samples 1 and 2 must come from
    // history kept across the border. The weights are exact in binary, which allows an exact
    // comparison.
    EXPECT_EQ ((std::vector<float> { 0.5f, -0.25f, 0.125f, 0.0f }), RunBlocks (*model, x, { 1, 3 }));

    const json j = modelJson ("linear.nam");
    auto withBias = nam::LoadModelFile (FixturePath ("linear.nam"));
    const auto w = j["weights"].get<std::vector<float>>();
    const auto s = Signal (300);
    const auto y = RunBlocks (*withBias, s, { 128, 7, 128 });
    // The first weight goes with the newest sample, and the bias follows the three taps as w[3].
    // The 300 samples run as 128, 7, 128 and 37.
    for (long t = 0; t < 300; ++t)
        ASSERT_NEAR (w[3] + w[0] * At (s, t) + w[1] * At (s, t - 1) + w[2] * At (s, t - 2), y[(size_t) t], 1e-6) << t;
}

TEST_F (NetworksTest, LstmPassThroughAndCells)
{
    auto empty = nam::LoadModelJson (json::parse (
        "{\"version\":\"0.5.0\",\"architecture\":\"LSTM\",\"config\":{\"num_layers\":0,\"input_size\":1,\"hidden_size\":2},\"weights\":[1,2,3]}"));
    const auto s = Signal (64);
    // With no layers the input comes out unchanged, whatever the weights hold.
    EXPECT_EQ (s, RunBlocks (*empty, s, { 64 }));

    const json j = modelJson ("lstm.nam");
    const auto w = j["weights"].get<std::vector<float>>();
    // Must match the fixture's hidden size and layer count, as the slicing below relies on them.
    const int H = 3, L = 2;
    // Plain cells.
    std::vector<std::vector<float>> W (L), b (L), h (L), c (L);
    // Cursor into the flat weights. Each layer holds a 4H by (D + H) matrix, 4H biases, then H
    // starting outputs and H starting cell values. Layer 0 takes 48 + 12 + 3 + 3 = 66 and layer 1
    // takes 72 + 18 = 90, so the head starts at 156 and its bias is w[159].
    size_t k = 0;
    for (int l = 0; l < L; ++l)
    {
        const int D = l == 0 ? 1 : H;
        W[l].assign (w.begin() + (long) k, w.begin() + (long) (k + 4 * H * (D + H)));
        k += (size_t) (4 * H * (D + H));
        b[l].assign (w.begin() + (long) k, w.begin() + (long) k + 4 * H);
        k += 4 * H;
        h[l].assign (w.begin() + (long) k, w.begin() + (long) k + H);
        k += H;
        c[l].assign (w.begin() + (long) k, w.begin() + (long) k + H);
        k += H;
    }
    const std::vector<float> headW (w.begin() + (long) k, w.begin() + (long) k + H);
    const float headB = w[k + H];
    auto model = nam::LoadModelFile (FixturePath ("lstm.nam"));
    const auto y = RunBlocks (*model, s, { 5, 17 });
    for (size_t t = 0; t < s.size(); ++t)
    {
        std::vector<float> in { s[t] };
        for (int l = 0; l < L; ++l)
        {
            const int D = (int) in.size();
            // The four groups of H rows are, in order, input gate, forget gate, candidate and
            // output gate. All rows are summed before h changes, because each one reads the
            // previous sample's h.
            std::vector<float> g (4 * H);
            for (int r = 0; r < 4 * H; ++r)
            {
                float sum = b[l][(size_t) r];
                for (int q = 0; q < D; ++q)
                    sum += W[l][(size_t) (r * (D + H) + q)] * in[(size_t) q];
                for (int q = 0; q < H; ++q)
                    sum += W[l][(size_t) (r * (D + H) + D + q)] * h[l][(size_t) q];
                g[(size_t) r] = sum;
            }
            for (int i = 0; i < H; ++i)
            {
                // The cell must be updated before the output, which reads the new c.
                c[l][i] = RefSigmoid (g[H + i]) * c[l][i] + RefSigmoid (g[i]) * RefTanh (g[2 * H + i]);
                h[l][i] = RefSigmoid (g[3 * H + i]) * RefTanh (c[l][i]);
            }
            in = h[l];
        }
        float out = headB;
        for (int i = 0; i < H; ++i)
            out += headW[i] * in[i];
        ASSERT_NEAR (out, y[t], 1e-5) << t;
    }
    EXPECT_EQ (-12.0, model->Loudness());
}

TEST_F (NetworksTest, ConvNetBlocks)
{
    const json j = modelJson ("convnet.nam");
    const auto w = j["weights"].get<std::vector<float>>();
    const int C = 2;
    const std::vector<int> dil { 1, 2, 4 };
    auto model = nam::LoadModelFile (FixturePath ("convnet.nam"));
    // Two taps per block at dilations 1, 2 and 4 reach back 7 samples; with the current one that
    // makes 8.
    ASSERT_EQ (8, model->PrewarmCount());
    const auto s = Signal (200);
    const auto y = RunBlocks (*model, s, { 128, 1, 3 });

    // Whole-signal reference: each block's output over all time, zeros before the start.
    std::vector<std::vector<float>> in { s }; // channel-major
    size_t k = 0;
    for (size_t bi = 0; bi < dil.size(); ++bi)
    {
        const int inputs = (int) in.size();
        std::vector<float> k0 (C * inputs), k1 (C * inputs);
        for (int o = 0; o < C; ++o)
            for (int i = 0; i < inputs; ++i)
            {
                // Taps are stored in pairs for each output and input, the delayed one first, so
                // these two reads must keep their order.
                k0[(size_t) (o * inputs + i)] = w[k++];
                k1[(size_t) (o * inputs + i)] = w[k++];
            }
        std::vector<float> mean (w.begin() + (long) k, w.begin() + (long) k + C), var (w.begin() + (long) k + C, w.begin() + (long) k + 2 * C),
            scale (w.begin() + (long) k + 2 * C, w.begin() + (long) k + 3 * C), shift (w.begin() + (long) k + 3 * C, w.begin() + (long) k + 4 * C);
        // One epsilon per block, after the four lists of C values. The first block therefore uses
        // 4 + 9 = 13 weights and each later one 8 + 9 = 17.
        const float eps = w[k + 4 * C];
        k += 4 * C + 1;
        std::vector<std::vector<float>> out (C, std::vector<float> (s.size()));
        for (int o = 0; o < C; ++o)
            for (long t = 0; t < (long) s.size(); ++t)
            {
                float v = 0;
                for (int i = 0; i < inputs; ++i)
                    v += k0[(size_t) (o * inputs + i)] * At (in[(size_t) i], t - dil[bi]) + k1[(size_t) (o * inputs + i)] * in[(size_t) i][(size_t) t];
                // Batch normalisation folded into a gain and an offset: scale * (v - mean) /
                // sqrt(eps + var) + shift equals v * sc + (shift - sc * mean).
                const float sc = scale[o] / std::sqrt (eps + var[o]);
                out[(size_t) o][(size_t) t] = RefTanh (v * sc + (shift[o] - sc * mean[o]));
            }
        in = out;
    }
    for (size_t t = 0; t < s.size(); ++t)
    {
        // The head's bias is stored after its C weights.
        float v = w[k + C];
        for (int c = 0; c < C; ++c)
            v += w[k + (size_t) c] * in[(size_t) c][t];
        // The first samples differ: before the start the real blocks saw the prewarm's outputs of zero
        // input, which are not zero once biases are in play; compare once the receptive field has passed.
        if (t >= 8)
            ASSERT_NEAR (v, y[t], 1e-5) << t;
    }
}

TEST_F (NetworksTest, WaveNetArrays)
{
    const json j = modelJson ("wavenet.nam");
    const auto w = j["weights"].get<std::vector<float>>();
    auto model = nam::LoadModelFile (FixturePath ("wavenet.nam"));
    const auto s = Signal (260);
    const auto y = RunBlocks (*model, s, { 128, 2, 128 });
    // A second run with other block borders and the same buffer for input and output, to show that
    // neither changes the result. Every call takes 130 samples, so the signal's length must stay a
    // multiple of 130 or Process would run past the end.
    const auto same = [&] {
        auto again = nam::LoadModelFile (FixturePath ("wavenet.nam"));
        std::vector<float> inPlace = s;
        for (size_t at = 0; at < inPlace.size(); at += 130)
        {
            again->Process (inPlace.data() + at, inPlace.data() + at, 130);
            again->CompleteBlock (130);
        }
        return inPlace;
    }();

    using Mat = std::vector<std::vector<float>>; // [row][time]
    const long T = (long) s.size();
    auto zeros = [T] (int rows) { return Mat ((size_t) rows, std::vector<float> ((size_t) T, 0.0f)); };
    size_t k = 0;
    // Reads a matrix row by row and moves the cursor on, so the calls below must stay in the order
    // the weights are stored. With 2 channels, kernel 3, one input and no gate, an array takes 2
    // weights, then 12 + 2 + 2 + 4 + 2 = 22 per dilation, then its head.
    auto take = [&] (int rows, int cols) {
        std::vector<std::vector<float>> m ((size_t) rows, std::vector<float> ((size_t) cols));
        for (auto& r : m)
            for (auto& v : r)
                v = w[k++];
        return m;
    };
    Mat x, headIn, headOut;
    const json& layers = j["config"]["layers"];
    for (size_t a = 0; a < layers.size(); ++a)
    {
        const json& p = layers[a];
        const int C = p["channels"], K = p["kernel_size"], inRows = p["input_size"], head = p["head_size"];
        const bool gated = p["gated"], headBias = p["head_bias"];
        const int G = gated ? 2 * C : C;
        // Copied, because x is cleared and refilled just below. Later arrays start from the last
        // layer output of the array before.
        const Mat input = a == 0 ? Mat { s } : x;
        const auto re = take (C, inRows);
        x = zeros (C);
        for (int c = 0; c < C; ++c)
            for (long t = 0; t < T; ++t)
                for (int i = 0; i < inRows; ++i)
                    x[c][t] += re[c][i] * input[i][t];
        // Later arrays go on summing from the previous array's head output, so that array's
        // head_size must equal this one's channels.
        headIn = a == 0 ? zeros (C) : headOut;
        for (int d : p["dilations"].get<std::vector<int>>())
        {
            std::vector<std::vector<std::vector<float>>> taps ((size_t) G, std::vector<std::vector<float>> ((size_t) C, std::vector<float> ((size_t) K)));
            for (auto& o : taps)
                for (auto& i : o)
                    for (auto& v : i)
                        v = w[k++];
            const auto bias = take (1, G)[0];
            const auto mix = take (G, 1);
            const auto res = take (C, C);
            const auto resBias = take (1, C)[0];
            Mat z = zeros (G);
            for (int o = 0; o < G; ++o)
                for (long t = 0; t < T; ++t)
                {
                    // The mix-in takes the raw input signal in every layer and array, not the
                    // layer's own input.
                    float v = bias[o] + mix[o][0] * s[t];
                    for (int i = 0; i < C; ++i)
                        for (int q = 0; q < K; ++q)
                            v += taps[o][i][q] * At (x[i], t - (K - 1 - q) * d);
                    z[o][t] = v;
                }
            Mat act = zeros (C);
            // When gated, rows C to 2C - 1 hold the gates. They use the exact logistic function,
            // unlike the LSTM gates, which follow the fast tanh.
            for (int c = 0; c < C; ++c)
                for (long t = 0; t < T; ++t)
                    act[c][t] = gated ? RefTanh (z[c][t]) * (1.0f / (1.0f + std::exp (-z[C + c][t]))) : RefTanh (z[c][t]);
            // Starting from a copy of x makes this the residual path: the mixed activations are
            // added to the layer's input.
            Mat next = x;
            for (int c = 0; c < C; ++c)
                for (long t = 0; t < T; ++t)
                {
                    // The head collects the activations themselves, before the residual mix.
                    headIn[c][t] += act[c][t];
                    float v = resBias[c];
                    for (int i = 0; i < C; ++i)
                        v += res[c][i] * act[i][t];
                    next[c][t] += v;
                }
            x = next;
        }
        const auto hw = take (head, C);
        // Without a head bias nothing is read, so the cursor stays put.
        const auto hb = headBias ? take (1, head)[0] : std::vector<float> ((size_t) head, 0.0f);
        headOut = zeros (head);
        for (int r = 0; r < head; ++r)
            for (long t = 0; t < T; ++t)
            {
                float v = hb[r];
                for (int c = 0; c < C; ++c)
                    v += hw[r][c] * headIn[c][t];
                headOut[r][t] = v;
            }
    }
    const float scale = w[k++];
    // Every weight must have been used, which catches a layout that is read wrongly but still
    // gives plausible numbers.
    ASSERT_EQ (w.size(), k);
    EXPECT_EQ (0.7f, scale); // the last weight, not "head_scale"
    // Earlier samples are left out, since the reference has zeros in every layer before the start
    // while the prewarmed model does not. The signal must be longer than this count, or the loop
    // would check nothing.
    const int rf = model->PrewarmCount();
    for (long t = rf; t < T; ++t)
    {
        ASSERT_NEAR (scale * headOut[0][t], y[(size_t) t], 2e-5) << t;
        ASSERT_NEAR (y[(size_t) t], same[(size_t) t], 1e-6) << t;
    }
}
} // namespace
