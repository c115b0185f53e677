#pragma once
// A reverb or cabinet module hosted in slot 5 of a fake host side whose resource locations lend a real
// audio format manager, built from a settings text or a binary state; and small WAV files.
#include "modules/HostedModuleSupport.h"

#include "media/MediaFileReader.h"
#include "media/ResourceLocation.h"
#include "modules/framework/voice/AudioBus.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace strumvex::test
{
// The program's audio formats, as the engine lends them through its resource locations.
inline juce::AudioFormatManager& TestAudioFormats()
{
    static juce::AudioFormatManager formats;
    if (formats.getNumKnownFormats() == 0)
        RegisterMediaFormats (formats);
    return formats;
}

template <typename Module>
struct ConvolutionHost : HostedModule<Module>
{
    explicit ConvolutionHost (const std::string& text = "", const std::vector<uint8_t>* binary = nullptr,
                              const std::function<void (TestHost&)>& before = {})
        : HostedModule<Module> (text, binary, [&before] (TestHost& host) {
              host.services.engine.makeResourceLocation = [] (const std::string& name, ModuleAPI& api) {
                  return new WindowsResourceLocation (api.GetPreference (name), TestAudioFormats());
              };
              if (before)
                  before (host);
          })
    {
    }

    // One stereo block of n samples through the module; returns left then right.
    std::vector<float> Run (const std::vector<float>& left, const std::vector<float>& right)
    {
        AudioBus bus;
        StereoBlock& block = bus.MakeStereo();
        const int n = (int) left.size();
        bus.sampleCount = n;
        block.count = n;
        std::copy (left.begin(), left.end(), block.left);
        std::copy (right.begin(), right.end(), block.right);
        this->Sync();
        OstinelFrame frame;
        this->module->Process (bus, &frame, nullptr);
        std::vector<float> out (block.left, block.left + n);
        out.insert (out.end(), block.right, block.right + n);
        return out;
    }
};

// A WAV file of a decaying noise burst.
inline juce::File WriteWav (const juce::File& file, double rate, int channels, int samples, unsigned seed = 1)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) channels, 24, {}, 0));
    juce::AudioBuffer<float> b (channels, samples);
    juce::Random random ((juce::int64) seed);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-0.002f * (float) i));
    writer->writeFromAudioSampleBuffer (b, 0, samples);
    return file;
}

inline bool SameResponse (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

inline std::vector<float> Noise (int n, unsigned seed)
{
    juce::Random random ((juce::int64) seed);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = random.nextFloat() * 2.0f - 1.0f;
    return v;
}
} // namespace strumvex::test
