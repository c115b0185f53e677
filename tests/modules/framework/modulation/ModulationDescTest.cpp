/*
 * Checks how a ModulationDesc turns its kind, levels, times and linked inputs into a number, first
 * from the beat alone through Evaluate, then from a voice and a sample position through
 * EvaluateVoice and its one-value forms. Small builders set up descriptors, and expected numbers
 * are worked out separately in double arithmetic, so the code under test is not compared with
 * itself. Links between descriptors are plain pointers, so whatever a case links to has to outlive
 * the loop that evaluates it. Tests that go through Value or VoiceValueNow publish an engine beat
 * first and set it back to 0 afterwards, because the published beat would otherwise reach later
 * tests.
 */
#include "modules/framework/modulation/EngineBeatClock.h"
#include "modules/framework/modulation/ModulationDesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace strumvex
{
namespace
{
using Voice = OstinelFrame::Voice;
constexpr double kPi = 3.14159265358979;

// The constructor runs first and the four levels are overwritten after it, so times and links keep
// the defaults of the kind. The default curve of 0.15 also replaces the 0 that STRIKE and PITCH
// start with, so a straight case of those kinds has to pass 0 explicitly.
ModulationDesc Make (int kind, float scale, float low, float high, float curve = 0.15f)
{
    ModulationDesc d (kind);
    d.scale = scale;
    d.low = low;
    d.high = high;
    d.curve = curve;
    return d;
}

// Reference for ApplyCurve. For any nonzero c it runs from 0 at x = 0 to 2 at x = 2, and only the
// path between bends: with c = 0.5, x = 1 gives 2 / (e^5 + 1), about 0.0134. A c of 0 would divide
// 0 by 0, so callers must not pass it.
double CurveByHand (double x, double c)
{
    return 2.0 * (std::exp (10.0 * c * x) - 1.0) / (std::exp (20.0 * c) - 1.0);
}

// Noise whose samples are easy to name: T[i] = (i mod 1000) / 1000.
const std::vector<float>& NoiseTable()
{
    // Built on the first call and kept until the program ends, so the raw pointer that descriptors
    // take from data() stays valid in every test.
    static const std::vector<float> table = [] {
        std::vector<float> t (ModulationDesc::kNoiseTableSize);
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = (float) (i % 1000) / 1000.0f;
        return t;
    }();
    return table;
}

double NoiseAt (long long index)
{
    // The remainder of a negative number is negative in C++, so n is added and the remainder taken
    // again. Index -86 becomes n - 86, which is the wrap expected for beats before the start.
    const long long n = ModulationDesc::kNoiseTableSize;
    return NoiseTable()[(size_t) (((index % n) + n) % n)];
}

// The default levels depend on the kind, while the three times and the empty links are the same
// for all the kinds listed. Exact comparison works because the fields should hold the very float
// constants written here.
TEST (ModulationDesc, ConstructorDefaultsByKind)
{
    struct Case
    {
        int kind;
        float scale, low, high, curve;
        bool noise;
    };
    const Case cases[] = {
        { ModulationDesc::ZERO, 0.0f, 0.5f, 1.0f, 0.15f, false },
        { ModulationDesc::NONE, 0.0f, 0.5f, 1.0f, 0.15f, false },
        { ModulationDesc::STRIKE, 0.5f, 0.0f, 0.5f, 0.0f, false },
        { ModulationDesc::PITCH, 0.5f, 0.0f, 0.5f, 0.0f, false },
        { ModulationDesc::SINE, 0.5f, 0.0f, 1.0f, 0.15f, false },
        { ModulationDesc::SQUARE, 0.5f, 0.0f, 1.0f, 0.15f, false },
        { ModulationDesc::WOBBLE, 0.5f, 0.5f, 0.5f, 0.15f, true },
        { ModulationDesc::ADSR, 1.0f, 0.5f, 1.0f, 0.15f, false },
        { ModulationDesc::SOURCED, 1.0f, 0.5f, 1.0f, 0.15f, false },
    };
    for (const auto& c : cases)
    {
        // Every kind is offered the noise table, yet only WOBBLE may keep the pointer. Passing it
        // in each case is what makes the check for a null table meaningful.
        const ModulationDesc d (c.kind, NoiseTable().data());
        EXPECT_EQ (d.scale, c.scale) << c.kind;
        EXPECT_EQ (d.low, c.low) << c.kind;
        EXPECT_EQ (d.high, c.high) << c.kind;
        EXPECT_EQ (d.curve, c.curve) << c.kind;
        EXPECT_EQ (d.noiseTable != nullptr, c.noise) << c.kind;
        EXPECT_EQ (d.attackTime, 0.25f);
        EXPECT_EQ (d.decayTime, 0.5f);
        EXPECT_EQ (d.releaseTime, 1.0f);
        EXPECT_EQ (d.source, nullptr);
        EXPECT_EQ (d.scaleInput, nullptr);
    }
    // Generic has to override the defaults of the kind: the plain constructor gives STRIKE 0.5, 0,
    // 0.5 and curve 0, but here the levels must be 1, 0.5, 1 and 0.15. Cables are built this way
    // further down.
    const ModulationDesc generic = ModulationDesc::Generic (ModulationDesc::STRIKE);
    EXPECT_EQ (generic.scale, 1.0f);
    EXPECT_EQ (generic.low, 0.5f);
    EXPECT_EQ (generic.high, 1.0f);
    EXPECT_EQ (generic.curve, 0.15f);
}

// Covers evaluation without a voice, where the beat is the only moving input. Anything that
// depends on a voice must then yield 0, and so must an unknown kind or a cable without a source.
TEST (ModulationDesc, EvaluateAtBeatClocks)
{
    // Static so that the lambda without captures below can use it. Only the last slot is filled,
    // and the expected 0.6 comes from that slot: 0.25 doubled is 0.5, and 0.2 + 0.8 x 0.5 = 0.6.
    static float controllerHistory[64] {};
    controllerHistory[63] = 0.25f;
    static ModulationDesc sineInput = Make (ModulationDesc::SINE, 0.0f, 0.0f, 1.0f);
    static ModulationDesc strike (ModulationDesc::STRIKE);
    static ModulationDesc none (ModulationDesc::NONE);
    static ModulationDesc sine0 = Make (ModulationDesc::SINE, 0.0f, 0.2f, 1.0f);

    // WOBBLE uses its fields in its own way: scale is the depth, high is an offset added to the
    // result, and low selects the noise speed. Low 0 is the slow noise, 0.5 the middle one, 1 the
    // fast one, and 0.25 an equal mix of slow and middle.
    auto wobble = [] (float scale, float low, float high) {
        ModulationDesc d (ModulationDesc::WOBBLE, NoiseTable().data());
        d.scale = scale;
        d.low = low;
        d.high = high;
        return d;
    };
    // Mode 1 gives 1 minus the mapped value, 1 - 0.6 = 0.4. Swapping low and high instead would
    // give 0.6 again and go unnoticed. Mode 3 gives 0 here, whereas EvaluateVoice treats it as
    // direct.
    auto controller = [] (int mode, float curve) {
        ModulationDesc d = Make (ModulationDesc::CONTROLLER, 1.0f, 0.2f, 1.0f, curve);
        d.data = controllerHistory;
        d.dataCount = 7;
        d.mode = mode;
        return d;
    };
    // A cable hands on the value of its source and leaves its own levels out: at beat 8 it yields
    // the 1.0 of the sine, not something mapped between 0.5 and 1.
    auto cableTo = [] (ModulationDesc* source) {
        ModulationDesc d = ModulationDesc::Generic (ModulationDesc::SOURCED);
        d.source = source;
        return d;
    };
    // Needs a name of its own because another cable in the table points at it; the address of a
    // temporary would dangle by the time the loop runs.
    static ModulationDesc cableToSine = cableTo (&sine0);
    // The slot is a pointer to member, so one helper can fill any of the link fields. The
    // descriptor is taken by value, which leaves the caller's object untouched.
    auto withInput = [] (ModulationDesc d, ModulationDesc* ModulationDesc::*slot, ModulationDesc* input) {
        d.*slot = input;
        return d;
    };
    // About 86.13, rounded to table index 86 for the slow noise. The middle and fast noise use
    // twice and three times the position, indices 172 and 258.
    const double t1 = 22050.0 / 256.0; // beat 1 in noise steps
    // At scale 0 a cycle lasts 16 beats and starts a quarter turn early, so beat 0 is the low
    // point, beat 4 the middle (0.5) and beat 8 the top. Scale 0.125 doubles the speed and 0.25
    // quadruples it.
    const double sine4 = (std::sin (0.5 * kPi - 0.5 * kPi) + 1.0) / 2.0;

    struct Case
    {
        const char* name;
        ModulationDesc d;
        float beat;
        double expected;
    };
    // A plain value is clamped to -1..1. MUX averages scale and low, (0.4 + 0.2) / 2 = 0.3, and
    // INVERT is 1 minus low, with low limited to 1 first. SAW and SQUARE give low exactly at a
    // cycle start, although SAW falls from high right after it and SQUARE is high for the rest of
    // its first half. A link replaces the field it belongs to, except when its kind is NONE: then
    // the own value counts.
    const Case cases[] = {
        { "plain value", Make (ModulationDesc::ZERO, 0.3f, 0.5f, 1.0f), 0.0f, 0.3 },
        { "plain value clamped up", Make (ModulationDesc::ZERO, 1.7f, 0.5f, 1.0f), 0.0f, 1.0 },
        { "plain value clamped down", Make (ModulationDesc::ZERO, -3.0f, 0.5f, 1.0f), 0.0f, -1.0 },
        { "mux", Make (ModulationDesc::MUX, 0.4f, 0.2f, 1.0f), 3.0f, 0.3 },
        { "invert", Make (ModulationDesc::INVERT, 0.4f, 0.2f, 1.0f), 3.0f, 0.8 },
        { "invert of a clamped low", Make (ModulationDesc::INVERT, 0.4f, 1.5f, 1.0f), 3.0f, 0.0 },

        { "sine starts at low", Make (ModulationDesc::SINE, 0.0f, 0.2f, 1.0f), 0.0f, 0.2 },
        { "sine quarter", Make (ModulationDesc::SINE, 0.0f, 0.2f, 1.0f), 4.0f, 0.2 + 0.8 * sine4 },
        { "sine at beat 8 is high", Make (ModulationDesc::SINE, 0.0f, 0.2f, 1.0f), 8.0f, 1.0 },
        { "sine back to low at 16", Make (ModulationDesc::SINE, 0.0f, 0.2f, 1.0f), 16.0f, 0.2 },
        { "sine at scale 0.125 runs twice", Make (ModulationDesc::SINE, 0.125f, 0.2f, 1.0f), 4.0f, 1.0 },
        { "sine at scale -0.5 stands still", Make (ModulationDesc::SINE, -0.5f, 0.2f, 1.0f), 8.0f, 0.2 },
        { "sine before the start", Make (ModulationDesc::SINE, 0.0f, 0.0f, 1.0f), -4.0f, 0.5 },
        { "saw at a cycle start", Make (ModulationDesc::SAW, 0.0f, 0.2f, 1.0f), 0.0f, 0.2 },
        { "saw falls", Make (ModulationDesc::SAW, 0.0f, 0.2f, 1.0f), 4.0f, 0.2 + 0.8 * 0.75 },
        { "saw falls further", Make (ModulationDesc::SAW, 0.0f, 0.2f, 1.0f), 12.0f, 0.2 + 0.8 * 0.25 },
        { "saw four times faster", Make (ModulationDesc::SAW, 0.25f, 0.2f, 1.0f), 2.0f, 0.2 + 0.8 * 0.5 },
        { "square at a cycle start", Make (ModulationDesc::SQUARE, 0.0f, 0.2f, 1.0f), 0.0f, 0.2 },
        { "square first half high", Make (ModulationDesc::SQUARE, 0.0f, 0.2f, 1.0f), 4.0f, 1.0 },
        { "square second half low", Make (ModulationDesc::SQUARE, 0.0f, 0.2f, 1.0f), 12.0f, 0.2 },

        { "wobble slow noise", wobble (0.5f, 0.0f, 0.1f), 1.0f, 0.5 * NoiseAt (std::llround (t1)) + 0.1 },
        { "wobble between slow and middle", wobble (0.5f, 0.25f, 0.1f), 1.0f,
          0.5 * (0.5 * NoiseAt (std::llround (2 * t1)) + 0.5 * NoiseAt (std::llround (t1))) + 0.1 },
        { "wobble fast noise", wobble (1.0f, 1.0f, 0.0f), 1.0f, NoiseAt (std::llround (3 * t1)) },
        { "wobble before the start wraps", wobble (0.5f, 0.0f, 0.1f), -1.0f, 0.5 * NoiseAt (std::llround (-t1)) + 0.1 },

        { "controller direct", controller (0, 0.0f), 0.0f, 0.6 },
        { "controller inverted", controller (1, 0.0f), 0.0f, 0.4 },
        { "controller alternative table", controller (2, 0.0f), 0.0f, 0.6 },
        { "controller unknown mode", controller (3, 0.0f), 0.0f, 0.0 },
        { "controller curved", controller (0, 0.5f), 0.0f, 0.2 + 0.8 * CurveByHand (0.5, 0.5) },

        { "voice source without a voice", ModulationDesc (ModulationDesc::STRIKE), 0.0f, 0.0 },
        { "cable follows its source", cableToSine, 8.0f, 1.0 },
        { "cable to a cable", cableTo (&cableToSine), 8.0f, 1.0 },
        { "cable without a source", cableTo (nullptr), 8.0f, 0.0 },
        { "none", ModulationDesc (ModulationDesc::NONE), 0.0f, 0.0 },
        { "unknown kind", Make (77, 1.0f, 1.0f, 1.0f), 0.0f, 0.0 },
        { "ADSR needs a voice", Make (ModulationDesc::ADSR, 1.0f, 1.0f, 1.0f), 0.0f, 0.0 },

        { "input replaces scale", withInput (Make (ModulationDesc::MUX, 0.0f, 0.2f, 1.0f), &ModulationDesc::scaleInput, &sineInput), 8.0f, 0.6 },
        { "input replaces low", withInput (Make (ModulationDesc::INVERT, 0.0f, 0.2f, 1.0f), &ModulationDesc::lowInput, &sineInput), 4.0f, 1.0 - sine4 },
        { "input replaces high", withInput (Make (ModulationDesc::SQUARE, 0.0f, 0.2f, 0.3f), &ModulationDesc::highInput, &sineInput), 4.0f, sine4 },
        { "an input of kind none is ignored", withInput (Make (ModulationDesc::ZERO, 0.3f, 0.2f, 1.0f), &ModulationDesc::scaleInput, &none), 4.0f, 0.3 },
        { "a voice input makes the whole tree need a voice", withInput (Make (ModulationDesc::MUX, 0.4f, 0.2f, 1.0f), &ModulationDesc::lowInput, &strike), 0.0f, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.d.Evaluate (c.beat), c.expected, 1e-5) << c.name;

    // Value takes no beat and reads the published one, so beat 8 must give the top of the sine.
    // The clock goes back to 0 for the tests that follow.
    PublishEngineBeatClock (8.0);
    EXPECT_NEAR (Make (ModulationDesc::SINE, 0.0f, 0.2f, 1.0f).Value(), 1.0, 1e-5);
    PublishEngineBeatClock (0.0);
}

// A tree needs a voice when its own kind does or when a link that counts for that kind leads to
// one. Which links count depends on the kind: a strike on the low of INVERT counts, one on its
// high does not. Unknown kinds report true, which fits the 0 they evaluate to without a voice.
TEST (ModulationDesc, NeedsVoice)
{
    ModulationDesc strike (ModulationDesc::STRIKE);
    ModulationDesc sine (ModulationDesc::SINE);
    auto with = [] (int kind, ModulationDesc* ModulationDesc::*slot, ModulationDesc* input) {
        ModulationDesc d (kind);
        d.*slot = input;
        return d;
    };
    // The links in the table point at these named locals, and the second cable reaches the strike
    // only through this one, so NeedsVoice has to follow more than one step.
    ModulationDesc cableToStrike = with (ModulationDesc::SOURCED, &ModulationDesc::source, &strike);
    struct Case
    {
        const char* name;
        ModulationDesc d;
        bool needs;
    };
    const Case cases[] = {
        { "plain", ModulationDesc (ModulationDesc::ZERO), false },
        { "strike", strike, true },
        { "constant", ModulationDesc (ModulationDesc::CONSTANT), true },
        { "ADSR", ModulationDesc (ModulationDesc::ADSR), true },
        { "unknown kind", ModulationDesc (77), true },
        { "controller", ModulationDesc (ModulationDesc::CONTROLLER), false },
        { "none", ModulationDesc (ModulationDesc::NONE), false },
        { "sine", sine, false },
        { "mux with a voice low", with (ModulationDesc::MUX, &ModulationDesc::lowInput, &strike), true },
        { "mux with a voice scale", with (ModulationDesc::MUX, &ModulationDesc::scaleInput, &strike), false },
        { "plain with a voice scale", with (ModulationDesc::ZERO, &ModulationDesc::scaleInput, &strike), true },
        { "plain with a sine scale", with (ModulationDesc::ZERO, &ModulationDesc::scaleInput, &sine), false },
        { "sine with a voice high", with (ModulationDesc::SINE, &ModulationDesc::highInput, &strike), true },
        { "wobble with a voice scale", with (ModulationDesc::WOBBLE, &ModulationDesc::scaleInput, &strike), true },
        { "invert with a voice low", with (ModulationDesc::INVERT, &ModulationDesc::lowInput, &strike), true },
        { "invert with a voice high", with (ModulationDesc::INVERT, &ModulationDesc::highInput, &strike), false },
        { "controller with a voice low", with (ModulationDesc::CONTROLLER, &ModulationDesc::lowInput, &strike), false },
        { "cable to a strike", cableToStrike, true },
        { "cable to a cable to a strike", with (ModulationDesc::SOURCED, &ModulationDesc::source, &cableToStrike), true },
        { "cable to nothing", ModulationDesc (ModulationDesc::SOURCED), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.d.NeedsVoice(), c.needs) << c.name;
}

// The ends 0 and 2 must stay fixed whatever the sign of the curve. At x = 1 the sign decides the
// side: c = 0.5 gives about 0.0134 and c = -0.5 about 1.9866. A curve as small as 0.0005 must
// return x itself; the formula would give about 0.9975, far outside the tolerance.
TEST (ModulationDesc, ApplyCurve)
{
    struct Case
    {
        float x, c;
        double expected;
    };
    const Case cases[] = {
        { 0.0f, 0.7f, 0.0 },
        { 2.0f, 0.7f, 2.0 },
        { 2.0f, -0.7f, 2.0 },
        { 1.0f, 0.0005f, 1.0 },
        { 1.0f, 0.5f, CurveByHand (1.0, 0.5) },
        { 1.0f, -0.5f, CurveByHand (1.0, -0.5) },
        { 0.3f, 0.15f, CurveByHand (0.3, 0.15) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (ModulationDesc::ApplyCurve (c.x, c.c), c.expected, 1e-6 * (1 + c.expected)) << c.x << " " << c.c;
}

// The voice that the per-voice cases read: started at level 63.5 on note 64, stepped so its age is 4.
Voice TestVoice()
{
    OstinelFrame frame;
    frame.AddVoice (1, 2, 64, 63.5f, false);
    // Taken as a copy, so the returned voice does not depend on the local frame. The age is then
    // written directly, without running any step on the histories.
    Voice v = frame.voices[0];
    v.age = 4;
    return v;
}

// Each case runs through both EvaluateVoice and VoiceValue. Failure is part of the contract: the
// block form returns false and leaves the buffer alone, while the single form turns it into 0.
TEST (ModulationDesc, EvaluateVoicePerKind)
{
    // Read as x, y pairs, three points in all. Age 4 modulo 3 selects point 1, so TRAIL_X gives
    // 0.3 and TRAIL_Y gives 0.4.
    static const float trail[] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f };
    static float controllerHistory[64] {};
    controllerHistory[63] = 0.25f;
    static ModulationDesc sineInput = Make (ModulationDesc::SINE, 0.0f, 0.0f, 1.0f);
    static ModulationDesc brightness (ModulationDesc::BRIGHTNESS);
    static ModulationDesc strike (ModulationDesc::STRIKE);

    const Voice voice = TestVoice();
    // Each variant changes one property of the same voice. BRIGHTNESS and PITCH fail at age 0, a
    // start level of 200 must end at the limit of 1, and a pushed level of 0.5 is read as 1,
    // giving 0.5 x 2 / 127.
    Voice young = voice;
    young.age = 0;
    Voice loud = voice;
    loud.startLevel = 200.0f;
    Voice quiet = voice;
    quiet.levelHistory.Push (0.5f);
    Voice old = voice;
    // Sixteen entries of 0.5 and three zeros sum to 8, so the mean is 8 / 19; doubled and mapped
    // to 0..0.5 this is about 0.421.
    old.age = 19; // the window of 19 brightness entries reaches the three zeros behind the first value
    Voice low = voice;
    // PITCH counts from 40 over a span of 64: note 64 gives 24 / 64, mapped to 0.1875, while 38
    // lies below the start and must give exactly low.
    low.SetPitch (38.0f);
    Voice legato = voice;
    legato.connected = 1;

    auto d = [] (int kind) { return ModulationDesc (kind); };
    auto trailOf = [] (int kind) {
        ModulationDesc t (kind);
        t.data = trail;
        t.dataCount = 3;
        return t;
    };
    auto controller = [] (int mode, float curve) {
        ModulationDesc c = Make (ModulationDesc::CONTROLLER, 1.0f, 0.2f, 1.0f, curve);
        c.data = controllerHistory;
        c.mode = mode;
        return c;
    };
    auto with = [] (ModulationDesc m, ModulationDesc* ModulationDesc::*slot, ModulationDesc* input) {
        m.*slot = input;
        return m;
    };
    static ModulationDesc strikeForCable (ModulationDesc::STRIKE);
    ModulationDesc cable = ModulationDesc::Generic (ModulationDesc::SOURCED);
    cable.source = &strikeForCable;

    const double sine4 = 0.5; // the sine LFO a quarter into its cycle
    struct Case
    {
        const char* name;
        ModulationDesc m;
        const Voice* v;
        float beat;
        bool ok;
        double expected;
    };
    // The start level is scaled as 2 x 63.5 / 127 = 1 before curve and mapping, hence 0.5 for
    // STRIKE with high 0.5. A linked input that fails counts as 0 without making the whole tree
    // fail, so the plain value of 0.7 becomes 0 and the result is still true.
    const Case cases[] = {
        { "strike", d (ModulationDesc::STRIKE), &voice, 0.0f, true, 0.5 },
        { "strike clamps", d (ModulationDesc::STRIKE), &loud, 0.0f, true, 1.0 },
        { "strike curved", Make (ModulationDesc::STRIKE, 0.5f, 0.0f, 0.5f, 0.5f), &voice, 0.0f, true, 0.5 * CurveByHand (1.0, 0.5) },
        { "strike needs a voice", d (ModulationDesc::STRIKE), nullptr, 0.0f, false, 0.0 },
        { "pressure", d (ModulationDesc::PRESSURE), &voice, 0.0f, true, 0.5 },
        { "pressure of a level at most 1", d (ModulationDesc::PRESSURE), &quiet, 0.0f, true, 0.5 * 2.0 / 127.0 },
        { "brightness", d (ModulationDesc::BRIGHTNESS), &voice, 0.0f, true, 0.5 },
        { "brightness over 19 entries", d (ModulationDesc::BRIGHTNESS), &old, 0.0f, true, 0.5 * 2.0 * 8.0 / 19.0 },
        { "brightness of a voice of age 0", d (ModulationDesc::BRIGHTNESS), &young, 0.0f, false, 0.0 },
        { "constant", d (ModulationDesc::CONSTANT), &voice, 0.0f, true, 0.5 },
        { "pitch", d (ModulationDesc::PITCH), &voice, 0.0f, true, 0.5 * 24.0 / 64.0 },
        { "pitch at 40 or below gives low", Make (ModulationDesc::PITCH, 0.5f, 0.3f, 0.5f, 0.0f), &low, 0.0f, true, 0.3 },
        { "pitch of a voice of age 0", d (ModulationDesc::PITCH), &young, 0.0f, false, 0.0 },
        { "staccato", d (ModulationDesc::STACCATO), &voice, 0.0f, true, 1.0 },
        { "staccato of a legato note", d (ModulationDesc::STACCATO), &legato, 0.0f, true, 0.0 },
        { "trail x", trailOf (ModulationDesc::TRAIL_X), &voice, 0.0f, true, 0.3 }, // age 4 mod 3 points
        { "trail y", trailOf (ModulationDesc::TRAIL_Y), &voice, 0.0f, true, 0.4 },
        { "plain", Make (ModulationDesc::ZERO, 0.3f, 0.5f, 1.0f), nullptr, 0.0f, true, 0.3 },
        { "mux", Make (ModulationDesc::MUX, 0.4f, 0.2f, 1.0f), nullptr, 0.0f, true, 0.3 },
        { "invert", Make (ModulationDesc::INVERT, 0.4f, 0.2f, 1.0f), nullptr, 0.0f, true, 0.8 },
        { "sine at the given beat", Make (ModulationDesc::SINE, 0.0f, 0.2f, 1.0f), &voice, 8.0f, true, 1.0 },
        { "saw", Make (ModulationDesc::SAW, 0.0f, 0.2f, 1.0f), &voice, 4.0f, true, 0.8 },
        { "square", Make (ModulationDesc::SQUARE, 0.0f, 0.2f, 1.0f), &voice, 12.0f, true, 0.2 },
        { "controller", controller (0, 0.0f), nullptr, 0.0f, true, 0.6 },
        { "controller inverted", controller (1, 0.0f), nullptr, 0.0f, true, 0.4 },
        { "controller other modes are direct", controller (3, 0.0f), nullptr, 0.0f, true, 0.6 },
        { "controller curved", controller (0, 0.5f), nullptr, 0.0f, true, 0.2 + 0.8 * CurveByHand (0.5, 0.5) },
        { "cable", cable, &voice, 0.0f, true, 0.5 },
        { "cable without a source", ModulationDesc (ModulationDesc::SOURCED), &voice, 0.0f, false, 0.0 },
        { "none", d (ModulationDesc::NONE), &voice, 0.0f, false, 0.0 },
        { "unknown kind", d (77), &voice, 0.0f, false, 0.0 },
        { "strike whose high follows a sine", with (d (ModulationDesc::STRIKE), &ModulationDesc::highInput, &sineInput), &voice, 4.0f, true, sine4 },
        { "sine whose high follows a strike", with (Make (ModulationDesc::SINE, 0.0f, 0.0f, 1.0f), &ModulationDesc::highInput, &strike), &voice, 8.0f, true, 0.5 },
        { "a failing input counts as 0", with (Make (ModulationDesc::ZERO, 0.7f, 0.0f, 1.0f), &ModulationDesc::scaleInput, &brightness), &young, 0.0f, true, 0.0 },
        { "curve input", with (Make (ModulationDesc::STRIKE, 0.5f, 0.0f, 0.5f, 0.0f), &ModulationDesc::curveInput, &sineInput), &voice, 4.0f, true, 0.5 * CurveByHand (1.0, sine4) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The marker -9 lies outside the values expected here, so a failing call that writes into
        // the buffer is noticed.
        float out[4] = { -9, -9, -9, -9 };
        // The trail kinds accept a single sample per call; the request for two samples after the
        // loop must be refused.
        const int count = c.m.kind == ModulationDesc::TRAIL_X || c.m.kind == ModulationDesc::TRAIL_Y ? 1 : 4;
        ASSERT_EQ (c.m.EvaluateVoice (c.v, out, count, 0, 44100.0f, c.beat), c.ok);
        for (int j = 0; j < count; ++j)
            EXPECT_NEAR (out[j], c.ok ? c.expected : -9.0, 1e-5) << "sample " << j;
        EXPECT_NEAR (c.m.VoiceValue (c.v, 0, 0.0f, c.beat), c.ok ? c.expected : 0.0, 1e-5);
    }

    float two[2];
    EXPECT_FALSE (trailOf (ModulationDesc::TRAIL_X).EvaluateVoice (&voice, two, 2, 0, 44100.0f, 0.0f));
}

// Without a voice the noise must still advance within a block. Beat 1 contributes 44100 samples
// and each further sample half a unit, so the index moves from 86 to 87 at sample 188, where the
// position reaches 86.5. A value computed once per block would fail from there on.
TEST (ModulationDesc, WobblePerSample)
{
    ModulationDesc w (ModulationDesc::WOBBLE, NoiseTable().data());
    w.low = 0.0f;
    float out[600];
    ASSERT_TRUE (w.EvaluateVoice (nullptr, out, 600, 0, 44100.0f, 1.0f));
    for (int j = 0; j < 600; ++j)
    {
        const double t = (44100.0 + j) * 0.5;
        ASSERT_NEAR (out[j], 0.5 * NoiseAt (std::llround (t / 256.0)) + 0.5, 1e-6) << j;
    }
}

// Envelopes depend only on sample position and rate, so a null voice is accepted, even for ADSR,
// which yields 0 through Evaluate.
TEST (ModulationDesc, EnvelopesOverSamples)
{
    auto adsr = [] (float attack, float decay, float release) {
        // The four levels of an ADSR are scale at the start, low at the end of the attack, high at
        // the end of the decay and curve as the final level: 1, 0.5, 0.8 and 0.2 here. The times
        // are end points counted from the start, not durations, so sample 20 lies midway between
        // 10 and 30 and gives 0.65.
        ModulationDesc d = Make (ModulationDesc::ADSR, 1.0f, 0.5f, 0.8f, 0.2f);
        d.attackTime = attack;
        d.decayTime = decay;
        d.releaseTime = release;
        return d;
    };
    auto expEnvelope = [] (int kind, float attack, float decay, float low, float high) {
        // The exponential kinds go from scale to low during the attack and are held at high once
        // the decay time is reached. Half the attack gives the geometric mean, not the average:
        // from 1 to 0.25 that is 0.5.
        ModulationDesc d = Make (kind, 1.0f, low, high);
        d.attackTime = attack;
        d.decayTime = decay;
        return d;
    };
    // 10, 30 and 50 samples at 1000 Hz.
    const ModulationDesc a = adsr (0.01f, 0.03f, 0.05f);
    // Negative, so the minus sign in the expected value makes it rise. The span is 0.5 - 0.01 s;
    // at sample 255 half of it has passed and the value is the square root of 0.8, about 0.894.
    const double kLong = std::log (0.8) / 0.49; // rate of the slow rise from 0.8 towards 1
    struct Case
    {
        const char* name;
        ModulationDesc d;
        int sample;
        double expected;
    };
    // Segments of zero length are the delicate part, since a slope over them would divide by 0. A
    // zero attack starts at its end level, and with decay equal to attack the release starts from
    // 0.8 right after sample 10: one of 40 steps towards 0.2 gives 0.785.
    const Case cases[] = {
        { "ADSR start level", a, 0, 1.0 },
        { "ADSR attack", a, 5, 0.75 },
        { "ADSR attack end", a, 10, 0.5 },
        { "ADSR decay", a, 20, 0.65 },
        { "ADSR decay end", a, 30, 0.8 },
        { "ADSR release", a, 40, 0.5 },
        { "ADSR release end", a, 50, 0.2 },
        { "ADSR final level", a, 1000, 0.2 },
        { "ADSR final level is clamped to 0..1", [&] { auto d = a; d.curve = -0.5f; return d; }(), 60, 0.0 },
        { "ADSR zero attack starts at its end level", adsr (0.0f, 0.03f, 0.05f), 0, 0.5 },
        { "ADSR zero attack before the start", adsr (0.0f, 0.03f, 0.05f), -128, 0.5 },
        { "ADSR all times zero", adsr (0.0f, 0.0f, 0.0f), 0, 0.5 },
        { "ADSR all times zero, later", adsr (0.0f, 0.0f, 0.0f), 1, 0.2 },
        { "ADSR zero decay segment", adsr (0.01f, 0.01f, 0.05f), 10, 0.5 },
        { "ADSR zero decay segment, next", adsr (0.01f, 0.01f, 0.05f), 11, 0.8 + 1.0 * (0.2 - 0.8) / 40.0 },

        { "exp start", expEnvelope (25, 0.01f, 0.03f, 0.25f, 1.0f), 0, 1.0 },
        { "exp attack", expEnvelope (25, 0.01f, 0.03f, 0.25f, 1.0f), 5, 0.5 },
        { "exp attack end", expEnvelope (25, 0.01f, 0.03f, 0.25f, 1.0f), 10, 0.25 },
        { "exp steep rate is limited", expEnvelope (25, 0.01f, 0.03f, 0.25f, 1.0f), 20, 0.25 * std::exp (-10.0 * 0.01) },
        { "exp held at high", expEnvelope (25, 0.01f, 0.03f, 0.25f, 1.0f), 30, 1.0 },
        { "exp slow rise", expEnvelope (26, 0.01f, 0.5f, 0.8f, 1.0f), 255, std::min (1.0, 0.8 * std::exp (-kLong * 0.245)) },
        { "exp equal times", expEnvelope (25, 0.01f, 0.01f, 0.25f, 0.6f), 11, 0.6 },
        { "exp zero attack gives its end level", expEnvelope (25, 0.0f, 0.03f, 0.25f, 1.0f), 0, 0.25 },
        { "exp zero attack to silence", expEnvelope (25, 0.0f, 0.03f, 0.0f, 1.0f), 0, 0.0 },
        { "exp towards silence starts at the start level", expEnvelope (25, 0.01f, 0.03f, 0.0f, 1.0f), 0, 1.0 },
        { "exp towards silence", expEnvelope (25, 0.01f, 0.03f, 0.0f, 1.0f), 5, 0.0 },
        { "exp with both levels silent", expEnvelope (25, 0.01f, 0.03f, 0.0f, 0.0f), 20, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        float out[3];
        ASSERT_TRUE (c.d.EvaluateVoice (nullptr, out, 3, c.sample, 1000.0f, 0.0f));
        EXPECT_NEAR (out[0], c.expected, 1e-5);
        // Only the first sample has an exact expectation; its two neighbours are checked for
        // infinities and NaN, which a zero-length segment or a silent level could produce.
        for (float v : out)
            EXPECT_TRUE (std::isfinite (v));
    }

    // A block equals its samples evaluated one by one, across every segment boundary.
    const ModulationDesc blocks[] = { a, adsr (0.0f, 0.01f, 0.01f), expEnvelope (25, 0.01f, 0.03f, 0.25f, 1.0f),
                                      expEnvelope (26, 0.02f, 0.05f, 0.5f, 0.9f), expEnvelope (25, 0.0f, 0.03f, 0.1f, 1.0f) };
    for (const auto& d : blocks)
    {
        float block[70];
        // Starts at -5 and ends at 64, so each block covers the time before the start, every
        // segment boundary and the held end.
        ASSERT_TRUE (d.EvaluateVoice (nullptr, block, 70, -5, 1000.0f, 0.0f));
        for (int j = 0; j < 70; ++j)
            EXPECT_NEAR (block[j], d.VoiceValue (nullptr, j - 5, 1000.0f, 0.0f), 1e-6) << "kind " << d.kind << " sample " << j - 5;
    }
}

// VoiceValueNow derives the sample from the age of the voice: (4 - 1) x 128 = 384. On a rise from
// 0 to 1 over 1000 samples this must give 0.384. The later times lie far beyond that sample, so
// only the attack is involved.
TEST (ModulationDesc, VoiceValueNowUsesTheVoicesBlockAndTheEngineClock)
{
    const Voice voice = TestVoice(); // age 4: block 3, sample 384
    ModulationDesc d = Make (ModulationDesc::ADSR, 0.0f, 1.0f, 1.0f, 1.0f);
    d.attackTime = 1.0f; // 1000 samples at 1000 Hz, rising from 0 to 1
    d.decayTime = 2.0f;
    d.releaseTime = 3.0f;
    EXPECT_NEAR (d.VoiceValueNow (&voice, 1000.0f), 0.384, 1e-6);

    PublishEngineBeatClock (8.0);
    // A rate of 0 does no harm here because a sine depends on the beat alone, and the beat comes
    // from the published clock.
    EXPECT_NEAR (Make (ModulationDesc::SINE, 0.0f, 0.2f, 1.0f).VoiceValueNow (&voice, 0.0f), 1.0, 1e-5);
    PublishEngineBeatClock (0.0);
}

// SetValue writes scale and high, on the cable as well as on the descriptor it reads from. Low is
// not part of a set value and must keep its default of 0.5.
TEST (ModulationDesc, SetValueReachesThroughCables)
{
    ModulationDesc target (ModulationDesc::ZERO);
    ModulationDesc cable = ModulationDesc::Generic (ModulationDesc::SOURCED);
    cable.source = &target;
    cable.SetValue (0.4f);
    EXPECT_EQ (cable.scale, 0.4f);
    EXPECT_EQ (cable.high, 0.4f);
    EXPECT_EQ (target.scale, 0.4f);
    EXPECT_EQ (target.high, 0.4f);
    EXPECT_EQ (target.low, 0.5f);
}
} // namespace
} // namespace strumvex
