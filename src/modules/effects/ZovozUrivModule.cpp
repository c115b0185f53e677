/*
 * Connects seven stored knob values to the guitar processor and draws their effect. The
 * constructor sets defaults, then lets saved text or a binary block replace them; Prepare restarts
 * the processor and hands it the values. After that Draw passes a value on when a knob turns, and
 * Process just runs the audio. The curve is worked out here from separate filter formulas, not
 * measured from the processor.
 */
#include "modules/effects/ZovozUrivModule.h"

#include "modules/framework/voice/PitchFrequency.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace strumvex::ZovozUriv
{
namespace
{
// A position here is also the index in kDefaults, in modulations and in the processor's parameter
// list, so the order must stay in step with all three.
const char* const kKeys[ZovozUrivModule::kNumParameters] = { "gain", "noisegate", "low", "midamount", "mid", "high", "drive" };
constexpr float kDefaults[ZovozUrivModule::kNumParameters] = { 0.35f, 0.5f, 0.0f, 0.5f, 0.27f, 1.0f, 0.0f };
constexpr int kBinarySize = 32;
// The rate the processor starts with until the host prepares the module.
constexpr int kInitialRate = 48000;
constexpr double kPi = 3.141592653589793;

// A second-order section's coefficients (a0 normalised to 1) and its gain at a frequency.
struct Biquad
{
    double b0, b1, b2, a1, a2;

    double Magnitude (double frequency, double rate) const
    {
        const std::complex<double> z = std::polar (1.0, -2.0 * kPi * frequency / rate);
        const auto numerator = b0 + b1 * z + b2 * z * z;
        const auto denominator = 1.0 + a1 * z + a2 * z * z;
        return std::abs (numerator / denominator);
    }
};

Biquad PeakFilter (double rate, double frequency, double q, double gain)
{
    const double a = std::sqrt (gain), omega = 2.0 * kPi * frequency / rate, alpha = std::sin (omega) / (2.0 * q);
    const double c = -2.0 * std::cos (omega), a0 = 1.0 + alpha / a;
    return { (1.0 + alpha * a) / a0, c / a0, (1.0 - alpha * a) / a0, c / a0, (1.0 - alpha / a) / a0 };
}

// The tangent prewarps the cutoff for the bilinear transform. Frequency has to lie strictly
// between 0 and half the rate: at 0 the tangent is 0 and n becomes infinite.
Biquad LowOrHighPass (double rate, double frequency, double q, bool high)
{
    const double n = 1.0 / std::tan (kPi * frequency / rate), n2 = n * n, c1 = 1.0 / (1.0 + n / q + n2);
    const double a1 = 2.0 * c1 * (1.0 - n2), a2 = c1 * (1.0 - n / q + n2);
    if (high)
        return { c1 * n2, -2.0 * c1 * n2, c1 * n2, a1, a2 };
    return { c1, 2.0 * c1, c1, a1, a2 };
}
} // namespace

ZovozUrivModule::ZovozUrivModule (ModuleAPI& moduleApi, const LoadData& state)
    : OstinelModule (moduleApi, kindAudioEffect), processor (std::make_unique<GainProcessor> (kInitialRate))
{
    markerTexture = api->CreateTexture (1);
    // 1 stands for zero response. ComputeCurve writes entries 0 to 115 while Draw plots 120
    // points, so the last four keep this value.
    curve.fill (1.0f);
    if (modulations != nullptr)
        for (int i = 0; i < kNumParameters; ++i)
            modulations[i].SetValue (kDefaults[i]);
    // Defaults are already in place, so keys absent from the settings keep them. Load accepts
    // settings even when no key matches, so the binary block is tried only when there are none.
    const bool loaded = state.settings != nullptr && Load (state);
    if (! loaded && state.state != nullptr)
        LoadBinary (state.state->begin, (size_t) (state.state->end - state.state->begin));
}

ZovozUrivModule::~ZovozUrivModule() = default;

// Returns a finite value from 0 to 1: a non-finite modulation becomes 0, and without modulations
// the default is used.
float ZovozUrivModule::moduleValue (int index) const
{
    if (modulations == nullptr)
        return kDefaults[index];
    const auto v = (float) modulations[index].Value();
    return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
}

bool ZovozUrivModule::Save (ByteBuffer& text, FileTree*)
{
    for (int i = 0; i < kNumParameters; ++i)
        SaveParameter (text, kKeys[i], i);
    return true;
}

bool ZovozUrivModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (const auto& child : data.settings->children)
        for (int i = 0; i < kNumParameters; ++i)
            if (child->key == kKeys[i])
                LoadParameter (*child, i, ModulationDesc());
    return true;
}

// A refused block leaves the modulations untouched, because every check comes before the first
// SetValue. The leading float is tested for finiteness before rounding, since lround has no
// defined result for a NaN.
bool ZovozUrivModule::LoadBinary (const void* data, size_t size)
{
    if (data == nullptr || size < 5)
        return false;
    float values[1 + kNumParameters] {};
    std::memcpy (values, data, std::min (size, sizeof (values)));
    if (! std::isfinite (values[0]) || std::lround (values[0]) != 1)
        return false;
    // A block of another size whose leading float rounds to 1 counts as loaded but changes no
    // value.
    if (size != kBinarySize)
        return true;
    // Values that are no numbers refuse the whole block.
    for (int i = 1; i <= kNumParameters; ++i)
        if (! std::isfinite (values[i]))
            return false;
    if (modulations != nullptr)
        for (int i = 0; i < kNumParameters; ++i)
            modulations[i].SetValue (std::clamp (values[i + 1], 0.0f, 1.0f));
    return true;
}

// Reinitialise comes first because it starts the processor afresh; the loop then hands over the
// module's values. Draw shows no knobs or curve until a positive rate is stored here.
void ZovozUrivModule::Prepare (bool, int rate, int blockSize)
{
    sampleRate = rate;
    processor->Reinitialise (rate, blockSize);
    for (int i = 0; i < kNumParameters; ++i)
        processor->SetParameterNormalised (i, moduleValue (i));
}

OstinelFrame* ZovozUrivModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    StereoBlock& block = bus.MakeStereo();
    processor->ProcessStereoBlock (block);
    return frame;
}

std::string ZovozUrivModule::ValueText (int index) const
{
    if (index < 0 || index >= kNumParameters)
        return {};
    auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[index]);
    if (p == nullptr)
        return {};
    std::string text = p->getText (moduleValue (index), 64).toStdString();
    // Cuts at the last dot without rounding, so "10.7" becomes "10". For a note parameter the Hz
    // figure below is that of the whole note.
    if (const auto dot = text.rfind ('.'); dot != std::string::npos)
        text.resize (dot);
    if (index == 2 || index == 4 || index == 5)
    {
        const double f = PitchToFrequency (std::atof (text.c_str()));
        return std::to_string ((long) std::floor (f + 0.5)) + "Hz";
    }
    return text + "dB";
}

// Keeps the note's fraction, which ValueText drops, so markers and curve can sit between whole
// notes.
double ZovozUrivModule::noteOf (int index) const
{
    auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[index]);
    return p != nullptr ? p->getText (moduleValue (index), 64).getDoubleValue() : 0.0;
}

void ZovozUrivModule::ComputeCurve()
{
    const double r = sampleRate > 0 ? sampleRate : kInitialRate;
    const double bass = noteOf (2), midNote = noteOf (4), high = noteOf (5);
    // Maps notes 20 to 140 onto 0 to 1 across the display; note 80 lands at 0.5.
    lowCutX = (float) ((bass - 20.0) / 120.0);
    midX = (float) ((midNote - 20.0) / 120.0);
    highCutX = (float) ((high - 20.0) / 120.0);
    // Maps 0 to 1 onto -20 to 20 dB: a value of 0.75 gives 10 dB and a factor of about 3.16.
    const double midDb = 40.0 * moduleValue (3) - 20.0;
    const double factor = midDb <= -100.0 ? 0.0 : std::pow (10.0, midDb / 20.0);
    // Keeps the filter frequencies above zero and below half the rate, as the tangent in
    // LowOrHighPass needs. At 48000 the upper bound is 23520.
    const auto nyquistSafe = [r] (double f) { return std::clamp (f, 1.0, 0.49 * r); };
    const Biquad scoop = PeakFilter (r, 800.0, 0.701, 0.3162278);
    const Biquad midPeak = PeakFilter (r, nyquistSafe (PitchToFrequency (midNote)), 0.701, std::max (factor, 1e-6));
    const Biquad lowPass = LowOrHighPass (r, nyquistSafe (PitchToFrequency (high)), 0.701, false);
    const Biquad highPass = LowOrHighPass (r, nyquistSafe (PitchToFrequency (bass)), 0.701, true);
    midLevelY = 0.5f;
    const int midRounded = (int) std::lround (midNote);
    for (int note = 20; note <= 135; ++note)
    {
        const double f = std::min (PitchToFrequency (note), 0.499 * r);
        // The root flattens the product of the four gains to fit the display: a product of 1 gives
        // y = 0.5, 4 gives m = 2 and y = 0, and 0 gives y = 1. Larger products are clamped to y =
        // 0.
        const double m = std::sqrt (scoop.Magnitude (f, r) * midPeak.Magnitude (f, r) * lowPass.Magnitude (f, r)
                                    * highPass.Magnitude (f, r));
        const auto y = (float) std::clamp (0.5 - 0.5 * (m - 1.0), 0.0, 1.0);
        curve[(size_t) (note - 20)] = y;
        if (note == midRounded)
            midLevelY = y;
    }
}

void ZovozUrivModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (auto* t = GetTitleTexture())
        t->DrawLightRectangle ({ 0.025f, 0.5f, 0.95f, 0.5f }, 0.15f);
    if (auto* t = GetFaceTexture())
        t->DrawLightRectangle ({ 0.025f, 0.0f, 0.95f, 0.29f }, 0.15f);
    if (markerTexture != nullptr)
    {
        markerTexture->Clear();
        markerTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, Style().backgroundColor);
    }
}

void ZovozUrivModule::Draw (const Sprite& s, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (s, mouse, render);
    if (modulations == nullptr || sampleRate <= 0)
        return;
    if (curveNeeded)
    {
        ComputeCurve();
        curveNeeded = false;
    }
    // Values go to the processor through moduleValue, so they are clamped as in Prepare. Only the
    // tone row asks for a new curve, since gain, noisegate and drive do not enter it.
    const auto row = [&] (const Sprite& area, std::initializer_list<int> parameters, bool recompute) {
        int column = 0;
        const int count = (int) parameters.size();
        for (int p : parameters)
        {
            const Sprite cell = area.Column (column++, count);
            const float meter = processor->GetParameterNormalised (p);
            if (api->Knob (cell, p, modulations[p], mouse))
            {
                processor->SetParameterNormalised (p, moduleValue (p));
                if (recompute)
                    ComputeCurve();
            }
            api->DrawSprite (cell, GetParameterTexture (p), 1.0f, meter);
        }
    };
    row (s.At (0.0f, 0.44f, 1.0f, 0.22f), { 2, 3, 4, 5 }, true);
    row (s.At (0.02f, 0.77f, 0.96f, 0.22f), { 0, 1, 6 }, false);

    const Sprite display = s.At (0.025f, 0.11f, 0.95f, 0.33f);
    if (lowCutX > 0.0f)
        api->DrawSprite (display.At (lowCutX, 0.0f, 0.009f, 1.0f), markerTexture, 0.0f, 1.0f);
    if (highCutX < 1.0f)
        api->DrawSprite (display.At (midX, 0.0f, 0.009f, 1.0f), markerTexture, 0.0f, 1.0f);
    api->DrawSprite (display.At (highCutX, 0.0f, 0.009f, 1.0f), markerTexture, 0.0f, 1.0f);
    api->DrawSprite (display.At (0.0f, midLevelY, 1.0f, 0.018f), markerTexture, 0.0f, 1.0f);
    for (size_t i = 0; i < curveLine.size(); ++i)
        curveLine[i] = { (float) i / (float) (curveLine.size() - 1), curve[i] };
    api->DrawPointLine (display, curveLine.data(), (int32_t) curveLine.size(), 0.05f, 0.0f, 1.0f);
}

void ZovozUrivModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr)
        return;
    if (index >= 0 && index < kNumParameters)
    {
        const std::string caption = processor->getParameters()[index]->getName (20).toStdString();
        texture->DrawKnob (moduleValue (index), focused, Style(), caption.c_str(), ValueText (index).c_str(), 0);
        return;
    }
    if (index == 7)
    {
        texture->DrawSwitch ('A', false, focused, Style());
        return;
    }
    OstinelModule::RenderParameterTexture (index, texture, focused);
}

QuillmarModule::Apperance ZovozUrivModule::GetApperance()
{
    Apperance a;
    a.width = 3.0f;
    return a;
}
} // namespace strumvex::ZovozUriv
