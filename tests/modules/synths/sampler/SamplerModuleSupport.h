#pragma once
// A sampler module in slot 5 of a fake host side, over an instrument of three groups ("Sustain",
// "Staccato", "Legato", one looping 220 Hz region each, root 57) written into the host's data folder.
#include "modules/HostedModuleSupport.h"
#include "media/MediaFileReader.h"
#include "modules/synths/sampler/SFZSamplerModule.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <string>

namespace strumvex::test
{
inline void WriteSineWav (const juce::File& file, double rate, int frames)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 1, 16, {}, 0));
    juce::AudioBuffer<float> b (1, frames);
    for (int i = 0; i < frames; ++i)
        b.setSample (0, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));
    writer->writeFromAudioSampleBuffer (b, 0, frames);
}

// The three-group instrument "three.sfz" and its sample "tone.wav" in folder (withWav false leaves the
// sample out).
inline void WriteThreeGroupInstrument (const juce::File& folder, bool withWav = true)
{
    folder.createDirectory();
    if (withWav)
        WriteSineWav (folder.getChildFile ("tone.wav"), 44100.0, 8000);
    folder.getChildFile ("three.sfz")
        .replaceWithText ("<group> group_label=Sustain\n<region> sample=tone.wav pitch_keycenter=57 loop_start=0 loop_end=8000\n"
                          "<group> group_label=Staccato\n<region> sample=tone.wav pitch_keycenter=57\n"
                          "<group> group_label=Legato\n<region> sample=tone.wav pitch_keycenter=57 loop_start=0 loop_end=8000\n");
}

struct SamplerRig
{
    // instrument: the file name below the data folder's "Banks" folder; withWav false leaves the sample
    // file missing. text: the slot's settings lines (empty: none).
    explicit SamplerRig (const std::string& text = "", const std::string& instrument = "three.sfz", bool withWav = true)
        : processor (host.api, "Sampler", kModuleHost)
    {
        RegisterMediaFormats (formats);
        const juce::File banks = host.data.folder.file().getChildFile ("Banks");
        WriteThreeGroupInstrument (banks, withWav);
        path = instrument.empty() ? std::string() : banks.getChildFile (instrument).getFullPathName().toStdString();
        LoadData load;
        const auto root = ParseSlotSettings (text, load);
        module = new SFZSamplerModule (processor.GetModuleAPI(), path, load, formats);
        processor.SetModule (module);
    }

    ModulationDesc* Render() { return host.services.player.tables.GetRow (kModuleHost); }
    void Sync() { std::copy_n (Render(), 100, &host.services.player.processing[(size_t) kModuleHost * 100]); }
    std::string Posted() { return processor.GetModuleAPI().TakePostedMessage(); }
    std::string LayerName (int layer)
    {
        const auto group = module->Playback().GetLayerGroup (layer);
        return group != nullptr ? group->name : "-";
    }
    std::string Saved()
    {
        ByteBuffer text;
        module->Save (text, nullptr);
        int depth = 0;
        return text.ToIndentedText (depth);
    }

    TestHost host;
    juce::AudioFormatManager formats;
    ModuleHostProcessor processor;
    std::string path;
    SFZSamplerModule* module = nullptr;
};
} // namespace strumvex::test
