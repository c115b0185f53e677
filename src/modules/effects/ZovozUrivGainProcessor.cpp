/*
 * A guitar preamp on the left channel, copied to the right at the end. Each sample passes a fixed
 * mid scoop, a bass cut, a noise gate, a mid band with input gain, a two-stage limiter with a
 * short look-ahead, an optional overdrive, a low-pass and the master gain. Parameter setters,
 * programs and restored state only change parameters; updateDerived picks the changes up at the
 * start of the next block. Nothing is processed until prepareToPlay has accepted a rate.
 */
#include "modules/effects/ZovozUrivGainProcessor.h"

#include <algorithm>
#include <cmath>

namespace strumvex::ZovozUriv
{
namespace
{
// limiter, midGain and gain are in dB. bassCut, midFreq and driveTone are MIDI note numbers that
// noteFrequency turns into Hz: 46 is about 117 Hz, 104 about 3322 Hz.
struct Program
{
    const char* name;
    float limiter, bassCut, midGain, midFreq, driveTone, gain;
};

const Program kPrograms[8] = {
    { "Old Fashioned", 24, 46, 6, 92, 104, 0 },
    { "Almost clean", 20, 45, 0, 80, 136, 12 },
    { "Fusion Lead 1", 30, 70, 15, 74, 99, 30 },
    { "Fusion Lead 2", 30, 70, 0, 80, 103, 30 },
    { "Rhythm", 15, 40, -10, 81, 120, 0 },
    { "Spanky Drive", 21, 41, 11, 107, 108, 20 },
    { "Thick Drive", 10, 22, 20, 78, 129, 40 },
    { "Clean Comp", 20, 40, 0, 80, 136, 0 },
};

double noteFrequency (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

// Below the Nyquist frequency, so that every design stays stable at any rate.
double belowNyquist (double frequency, int rate)
{
    // Note 136 is about 21096 Hz: it passes at 44100 Hz, where the limit is 21609, but is cut to
    // 15680 at a rate of 32000.
    return std::min (frequency, 0.49 * rate);
}

float dB (double decibels)
{
    return (float) std::pow (10.0, decibels / 20.0);
}
} // namespace

GainProcessor::GainProcessor (int sampleRate)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      rate (sampleRate)
{
    // The order of these calls fixes the index by which parameter() finds each one. Identifiers
    // and labels differ: "limiter" is shown as Gain and sets the input gain, "gain" is shown as
    // Overdrive. The saved state uses names close to the identifiers.
    addParameter (new juce::AudioParameterFloat ("limiter", "Gain", 0.0f, 30.0f, 10.0f));
    addParameter (new juce::AudioParameterFloat ("noisegate", "Noisegate", -120.0f, 0.0f, -60.0f));
    addParameter (new juce::AudioParameterInt ("bassCut", "Low", 14, 70, 14));
    addParameter (new juce::AudioParameterFloat ("midGain", "Amount", -20.0f, 20.0f, 0.0f));
    addParameter (new juce::AudioParameterInt ("midFreq", "Mid", 40, 128, 64));
    addParameter (new juce::AudioParameterInt ("driveTone", "High", 69, 136, 136));
    addParameter (new juce::AudioParameterFloat ("gain", "Overdrive", 0.0f, 40.0f, 0.0f));
    addParameter (new juce::AudioParameterFloat ("level", "Master", -30.0f, 0.0f, -10.0f));
}

GainProcessor::~GainProcessor() = default;

juce::RangedAudioParameter* GainProcessor::parameter (int i) const
{
    const auto& list = getParameters();
    return i >= 0 && i < list.size() ? dynamic_cast<juce::RangedAudioParameter*> (list[i]) : nullptr;
}

// Ignores an unknown index and non-finite values. Unlike setPlain it does not notify the host.
void GainProcessor::SetParameterNormalised (int i, float value)
{
    if (auto* p = parameter (i); p != nullptr && std::isfinite (value))
        p->setValue (std::clamp (value, 0.0f, 1.0f));
}

float GainProcessor::GetParameterNormalised (int i) const
{
    auto* p = parameter (i);
    return p != nullptr ? p->getValue() : 0.0f;
}

float GainProcessor::GetValue (int i) const
{
    auto* p = parameter (i);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
}

void GainProcessor::setPlain (int i, float plainValue)
{
    if (auto* p = parameter (i))
    {
        const auto& range = p->getNormalisableRange();
        // Clamped to the parameter's range before the conversion, so out-of-range program or state
        // values end at the nearest limit.
        p->setValueNotifyingHost (p->convertTo0to1 (std::clamp (plainValue, range.start, range.end)));
    }
}

void GainProcessor::Reinitialise (int sampleRate, int blockSize)
{
    rate = sampleRate;
    // Cleared first, so that a rate above kMaxRate leaves the processor off and blocks pass
    // through unchanged. The rate must be stored before the call below, because prepareToPlay
    // computes from the member and uses its argument only for the limit check.
    prepared = false;
    derivedValid = false;
    gateEnvelope = 0.0f;
    limiterEnvelope = 1.5f;
    for (auto* f : { &scoop, &bassCut, &mid, &smoother, &top })
        f->reset();
    prepareToPlay (sampleRate, blockSize);
}

void GainProcessor::prepareToPlay (double sampleRate, int)
{
    if (sampleRate <= kMaxRate)
        prepared = true;
    else if (! prepared)
        return;
    designFilters();
    const double r = rate;
    // Each coefficient is w / (r + w), a one-pole step with a time constant near 1 / w seconds:
    // about 32 ms for the gate, 1.6 ms for the limiter's release and 0.16 ms for its attack.
    gateCoefficient = (float) (31.4 / (r + 31.4));
    releaseCoefficient = (float) (628.0 / (r + 628.0));
    attackCoefficient = (float) (6280.0 / (r + 6280.0));
    // At least one sample: below 500 Hz the rounded length would be 0.
    delayLength = std::clamp ((int) std::lround (r / 1000.0), 1, kMaxDelay);
    std::fill (delay.begin(), delay.end(), 0.0f);
    writeIndex = 0;
}

void GainProcessor::designFilters()
{
    const double r = rate > 0 ? rate : 48000;
    const int r0 = (int) r;
    // The rounded notes used for the design are remembered, so updateDerived redesigns only when
    // one of them changes.
    cachedBassCut = juce::roundToInt (GetValue (kBassCut));
    cachedDriveTone = juce::roundToInt (GetValue (kDriveTone));
    cachedMidFreq = juce::roundToInt (GetValue (kMidFreq));
    bassCut.setCoefficients (juce::IIRCoefficients::makeHighPass (r, belowNyquist (noteFrequency (cachedBassCut), r0)));
    top.setCoefficients (juce::IIRCoefficients::makeLowPass (r, belowNyquist (noteFrequency (cachedDriveTone), r0)));
    mid.setCoefficients (juce::IIRCoefficients::makeBandPass (r, belowNyquist (noteFrequency (cachedMidFreq), r0), 0.707));
    scoop.setCoefficients (juce::IIRCoefficients::makeBandPass (r, belowNyquist (800.0, r0), 0.707));
    smoother.setCoefficients (juce::IIRCoefficients::makeLowPass (r, 10.0));
}

void GainProcessor::updateDerived()
{
    // Recomputes only what changed since the last block, which spares the power functions;
    // derivedValid being false forces all of it after Reinitialise.
    if (juce::roundToInt (GetValue (kBassCut)) != cachedBassCut || juce::roundToInt (GetValue (kDriveTone)) != cachedDriveTone
        || juce::roundToInt (GetValue (kMidFreq)) != cachedMidFreq)
        designFilters();

    const double midGain = GetValue (kMidGain), noisegate = GetValue (kNoisegate), level = GetValue (kLevel);
    const double overdrive = GetValue (kGain), limiter = GetValue (kLimiter);
    if (! derivedValid || midGain != cachedMidGain)
        midAmount = dB (midGain) - 1.0f;
    if (! derivedValid || noisegate != cachedNoisegate)
        gateThreshold = dB (noisegate);
    if (! derivedValid || level != cachedLevel)
        masterGain = dB (level);
    if (! derivedValid || overdrive != cachedOverdrive || limiter != cachedInputGain)
    {
        driveGain = dB (overdrive - 20.0);
        // Equals 1 / (0.25 + 0.75 * driveGain). At overdrive 0 driveGain is 0.1 and the make-up
        // about 3.08; at 20 both are 1.
        driveMakeUp = 1.0f / (1.0f - 0.75f * (1.0f - driveGain));
        inputGain = dB (limiter);
    }
    cachedMidGain = midGain;
    cachedNoisegate = noisegate;
    cachedLevel = level;
    cachedOverdrive = overdrive;
    cachedInputGain = limiter;
    derivedValid = true;
}

void GainProcessor::ProcessStereoBlock (StereoBlock& block)
{
    if (! prepared)
        return;
    updateDerived();
    const int n = std::clamp ((int) block.count, 0, kMaxBlockSamples);
    // From unity drive upwards the formula would turn the make-up into a reduction, so 1 is used
    // instead.
    const float k = driveGain < 1.0f ? driveMakeUp : 1.0f;
    const bool drive = cachedOverdrive >= 0.1;
    for (int i = 0; i < n; ++i)
    {
        const float x = block.left[i];
        // The band-pass has unity gain at its centre, so 1 - 0.68377 = 0.31623 remains there, a
        // dip of 10 dB around 800 Hz.
        const auto u = (float) ((double) x - 0.68377 * (double) scoop.processSingleSampleRaw (x));
        const float y = bassCut.processSingleSampleRaw (u);
        // The gate listens after the bass cut and before the input gain, so turning up the gain
        // does not shift its threshold. It opens 25 times faster than it closes, and min stops an
        // overshoot at very low rates.
        if (std::abs (y) > gateThreshold)
            gateEnvelope = std::min (1.0f, gateEnvelope + 25.0f * gateCoefficient * (1.0f - gateEnvelope));
        else
            gateEnvelope -= gateCoefficient * gateEnvelope;
        const float z = (y + midAmount * mid.processSingleSampleRaw (y)) * inputGain;
        // The slow stage: a smoothed peak, never counted below 1, sets the gain s. A steady |z| of
        // 4 gives p = 4 and s = 0.25.
        const float p = smoother.processSingleSampleRaw (std::max (1.0f, std::abs (z)));
        const float s = p > 1.0f ? 1.0f / p : 1.0f;
        // The fast stage catches what the slow one has not followed yet. If |z| jumps to 4 while p
        // is still 1, q is 2 and limiterEnvelope rises quickly towards it; levelled peaks up to 2
        // leave q at 1.
        const float q = std::max (1.0f, 0.5f * std::abs (z * s));
        limiterEnvelope += (q - limiterEnvelope) * (q > limiterEnvelope ? attackCoefficient : releaseCoefficient);
        // Reading before writing gives a delay of exactly delayLength samples, so the gains
        // computed from z act on an older sample and are already falling when the peak arrives.
        const float delayed = delay[(size_t) writeIndex];
        delay[(size_t) writeIndex] = z;
        writeIndex = (writeIndex + 1) % delayLength;
        float out = gateEnvelope * s / limiterEnvelope * delayed;
        if (drive)
        {
            // The cubic peaks at v = 1, where 1.5 * (1 - 1/3) gives about 1, and bends back beyond
            // it, hence the clamp. The gate enters a second time here, so the driven sound fades
            // faster as it closes.
            const float v = std::clamp (out * driveGain, -1.0f, 1.0f);
            out = k * 1.5f * v * (1.0f - 0.33333f * v * v) * gateEnvelope;
        }
        block.left[i] = top.processSingleSampleRaw (out) * masterGain;
    }
    std::copy_n (block.left, n, block.right);
}

juce::AudioProcessorEditor* GainProcessor::createEditor()
{
    // The caller takes ownership of the editor.
    return new juce::GenericAudioProcessorEditor (*this);
}

void GainProcessor::setCurrentProgram (int index)
{
    currentProgram = index;
    if (index < 0 || index >= 8)
        return;
    const auto& p = kPrograms[index];
    setPlain (kLimiter, p.limiter);
    setPlain (kBassCut, p.bassCut);
    setPlain (kMidGain, p.midGain);
    setPlain (kMidFreq, p.midFreq);
    setPlain (kDriveTone, p.driveTone);
    setPlain (kGain, p.gain);
    // The table has no gate or master column, so every program sets these two to the same values.
    setPlain (kNoisegate, -60.0f);
    setPlain (kLevel, -10.0f);
}

const juce::String GainProcessor::getProgramName (int index)
{
    return index >= 0 && index < 8 ? kPrograms[index].name : "";
}

void GainProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml ("Zovozuriv");
    // The three note numbers are saved as whole numbers, the others as decimals.
    // setStateInformation looks for exactly these names.
    xml.setAttribute ("bassCutInt", juce::roundToInt (GetValue (kBassCut)));
    xml.setAttribute ("midGain", (double) GetValue (kMidGain));
    xml.setAttribute ("noisegate", (double) GetValue (kNoisegate));
    xml.setAttribute ("gain", (double) GetValue (kGain));
    xml.setAttribute ("driveToneInt", juce::roundToInt (GetValue (kDriveTone)));
    xml.setAttribute ("limiter", (double) GetValue (kLimiter));
    xml.setAttribute ("level", (double) GetValue (kLevel));
    xml.setAttribute ("midFreq", juce::roundToInt (GetValue (kMidFreq)));
    copyXmlToBinary (xml, destData);
}

void GainProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    // Data that does not parse or has another root tag leaves all parameters as they were.
    if (xml == nullptr || ! xml->hasTagName ("Zovozuriv"))
        return;
    // A missing attribute, or one that is not a finite number, reads as 1. Every range lies well
    // inside +-1000, so clamping there first keeps the conversions defined.
    const auto number = [&xml] (const char* name) {
        const double v = xml->getDoubleAttribute (name, 1.0);
        // setPlain then clamps to the real range, so a missing midFreq reads as 1 and ends at 40.
        return std::isfinite (v) ? std::clamp (v, -1000.0, 1000.0) : 1.0;
    };
    setPlain (kNoisegate, (float) number ("noisegate"));
    setPlain (kBassCut, (float) std::trunc (number ("bassCutInt")));
    setPlain (kMidGain, (float) number ("midGain"));
    setPlain (kGain, (float) number ("gain"));
    setPlain (kDriveTone, (float) std::trunc (number ("driveToneInt")));
    setPlain (kLimiter, (float) number ("limiter"));
    setPlain (kLevel, (float) number ("level"));
    setPlain (kMidFreq, (float) std::trunc (number ("midFreq")));
}

bool GainProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == layouts.getMainOutputChannelSet()
           && layouts.getMainInputChannelSet().size() >= 1;
}
} // namespace strumvex::ZovozUriv
