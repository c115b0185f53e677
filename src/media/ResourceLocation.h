#pragma once
// A resource location names the folder a user chose for one kind of resource ("reverbs", "cabinets",
// "samplebanks", ...); the folder's path is the preference stored under that name and is read once,
// when the location is made. The module API hands these out (owned by the caller).
//
// A JuceResourceLocation also lends the program's audio format manager, so a module can decode the
// audio files of its folder with every format the program registered. The manager belongs to the
// engine and outlives every location; it is used on the drawing and loading threads only.
#include <juce_audio_formats/juce_audio_formats.h>

#include <string>

namespace strumvex
{
class ResourceLocation
{
public:
    virtual ~ResourceLocation() = default;
    virtual std::string GetPath() const = 0;
};

class JuceResourceLocation : public ResourceLocation
{
public:
    explicit JuceResourceLocation (juce::AudioFormatManager& formats) : formatManager (formats) {}
    juce::AudioFormatManager& GetAudioFormatManager() const { return formatManager; }

private:
    juce::AudioFormatManager& formatManager;
};

class WindowsResourceLocation : public JuceResourceLocation
{
public:
    /** path: the preference stored under the location's name, empty when there is none. engineData is
        kept for the engine's own use. */
    WindowsResourceLocation (std::string path, juce::AudioFormatManager& formats, void* engineData = nullptr)
        : JuceResourceLocation (formats), engine (engineData), folderPath (std::move (path)) {}
    std::string GetPath() const override { return folderPath; }
    void* GetEngineData() const { return engine; }

private:
    void* engine;
    std::string folderPath;
};
} // namespace strumvex
