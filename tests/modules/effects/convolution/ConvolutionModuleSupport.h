#pragma once
// A reverb or cabinet module hosted in slot 5 of a fake host side whose resource locations lend a real
// audio format manager, built from a settings text or a binary state; and small WAV files.
#include "modules/HostedModuleSupport.h"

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
template <typename Module>
struct ConvolutionHost
{
    explicit ConvolutionHost (const std::string& text = "", const std::vector<uint8_t>* binary = nullptr,
                              std::function<void (TestHost&)> before = {})
        : processor ((setUp (before), host.api), "Module", kModuleHost), source ("{\n" + text + "}\n")
    {
        std::unique_ptr<TextTreeNode> root;
        LoadData load;
        if (! text.empty())
        {
            TextTreeParser parser (source.data(), (int) source.size());
            root = std::make_unique<TextTreeNode>();
            if (parser.ParseBlock (*root))
                load.settings = root.get();
        }
        LoadData::Bytes bytes;
        if (binary != nullptr)
        {
            bytes.begin = binary->data();
            bytes.end = binary->data() + binary->size();
            load.state = &bytes;
        }
        module = new Module (processor.GetModuleAPI(), load);
        processor.SetModule (module);
    }

    void setUp (const std::function<void (TestHost&)>& before)
    {
        formats.registerBasicFormats();
        host.services.engine.makeResourceLocation = [this] (const std::string& name, ModuleAPI& api) {
            return new WindowsResourceLocation (api.GetPreference (name), formats);
        };
        if (before)
            before (host);
    }

    ModulationDesc* Render() { return host.services.player.tables.GetRow (kModuleHost); }
    ModulationDesc* Processing() { return &host.services.player.processing[(size_t) kModuleHost * 100]; }
    void Sync() { std::copy_n (Render(), 100, Processing()); }

    std::string Saved()
    {
        ByteBuffer text;
        module->Save (text, nullptr);
        int depth = 0;
        return text.ToIndentedText (depth);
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
        Sync();
        OstinelFrame frame;
        module->Process (bus, &frame, nullptr);
        std::vector<float> out (block.left, block.left + n);
        out.insert (out.end(), block.right, block.right + n);
        return out;
    }

    juce::AudioFormatManager formats;
    TestHost host;
    ModuleHostProcessor processor;
    std::string source;
    Module* module = nullptr;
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
