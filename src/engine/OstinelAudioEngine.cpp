/*
 * Joins an OstinelEngine to the ExternalAudioSystem that feeds it and forwards the application's
 * calls to one or the other. Each of the two holds a plain pointer to the other, which fixes the
 * order in which they are built and destroyed. Audio blocks enter through the external system,
 * while tempo, plugin lists and transport go straight to the engine. Player calls look up actor 0
 * every time, since the player may join later.
 */
#include "engine/OstinelAudioEngine.h"
#include "engine/JuceOstinelQueue.h"
#include "media/ResourceLocation.h"
#include "modules/framework/api/ModuleAPI.h"

#include <cmath>

#include "engine/OstinelPlayer.h"

namespace strumvex
{
namespace
{
// MIDI notes of a guitar in standard tuning, E2 A2 D3 G3 B3 E4, with string 0 the lowest.
constexpr int standardTuning[6] = { 40, 45, 50, 55, 59, 64 };

} // namespace

std::unique_ptr<AudioEngine> CreateAudioEngine (juce::Logger& logger)
{
    return std::make_unique<OstinelAudioEngine> (logger);
}

OstinelAudioEngine::OstinelAudioEngine (juce::Logger& engineLogger)
    : engine (std::make_unique<OstinelEngine> (engineLogger))
{
    // The external system needs the engine's pointer, so the engine exists first and learns of the
    // system in a second step.
    externalAudio = std::make_unique<ExternalAudioSystem> (engine.get());
    engine->SetExternalAudioSystem (externalAudio.get());
    for (size_t i = 0; i < openStrings.size(); ++i)
        openStrings[i].store (standardTuning[i]);
}

OstinelAudioEngine::~OstinelAudioEngine()
{
    engine.reset();
    externalAudio.reset();
}

void OstinelAudioEngine::PrepareExternalAudio (int sampleRate)
{
    // A rate of zero or less means there is no audio to prepare for, so the system is released
    // instead.
    if (sampleRate > 0)
        externalAudio->Prepare (sampleRate);
    else
        externalAudio->Release();
}

void OstinelAudioEngine::EnableOutputProcessing (bool enabled)
{
    if (auto* player = engine->GetPlayer (0))
        player->EnableOutputProcessing (enabled);
}

void OstinelAudioEngine::CloseAllPluginWindows()
{
    if (auto* player = engine->GetPlayer (0))
        player->CloseAllPluginWindows();
}

// A player's tuning takes precedence over the notes kept here. Without a player, strings 0 to 5
// are valid and any other index gives 0.
int OstinelAudioEngine::GetOpenStringNote (int string) const
{
    if (auto* player = engine->GetPlayer (0))
        return player->GetOpenStringNote (string);
    return string >= 0 && string < 6 ? openStrings[(size_t) string].load() : 0;
}

void OstinelAudioEngine::SetOpenStringNote (int string, int note)
{
    if (auto* player = engine->GetPlayer (0))
        player->SetOpenStringNote (string, note);
    else if (string >= 0 && string < 6)
        openStrings[(size_t) string].store (note);
}

bool OstinelAudioEngine::MountDedicatedInputDevice (const juce::String& name, const juce::BigInteger& channels)
{
    return engine->MountDedicatedInputDevice (name, channels);
}

void OstinelAudioEngine::SetHostFigures (int hostBlockSize, int inputChannels, int outputChannels)
{
    // Stored twice: these copies answer GetHostBlockInfo, the engine's copies let its Update
    // announce changed channel counts.
    figures.hostBlockSize.store (hostBlockSize);
    figures.inputChannels.store (inputChannels);
    figures.outputChannels.store (outputChannels);
    engine->SetHostFigures (hostBlockSize, inputChannels, outputChannels);
}

void OstinelAudioEngine::ProcessExternalBlock (const juce::AudioBuffer<float>& input, StereoBlock& output,
                                               juce::MidiBuffer& midi, juce::AudioPlayHead* playHead)
{
    externalAudio->ProcessBlock (input, output, midi, playHead);
}

void OstinelAudioEngine::GetHostBlockInfo (int32_t& blockSize, int32_t& bufferingEstimate)
{
    blockSize = figures.hostBlockSize.load();
    bufferingEstimate = figures.bufferingEstimate.load();
}

// Halves round away from zero, so 120.5 becomes 121.
void OstinelAudioEngine::SetTempo (double bpm)
{
    // The engine keeps whole beats per minute; anything not a usable tempo is ignored.
    if (std::isfinite (bpm) && bpm >= 1.0 && bpm <= 1000.0)
        engine->SetTempo ((int) std::lround (bpm));
}

juce::Array<juce::PluginDescription> OstinelAudioEngine::GetPluginTypes (int32_t category)
{
    // An unknown category is not an error: GetPluginList falls back to list 1.
    return engine->GetPluginList (category).getTypes();
}

OstinelQueue* OstinelAudioEngine::CreateQueue (int32_t channels)
{
    // No pointer to the queue is kept here, so the receiver holds the only one.
    return new JuceOstinelQueue (std::max (1, channels));
}

WindowsResourceLocation* OstinelAudioEngine::CreateResourceLocation (const std::string& name, ModuleAPI& hostSide)
{
    // The folder is the preference of that name; the location lends the engine's audio formats.
    return new WindowsResourceLocation (hostSide.GetPreference (name), engine->GetAudioFormatManager(), &*engine);
}
} // namespace strumvex
