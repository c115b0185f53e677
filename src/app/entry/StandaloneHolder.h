// The program's changes to JUCE's standalone plug-in holder (juce::StandalonePluginHolder). JUCE's
// window builds the holder itself, so they are made around its construction:
// - the input starts unmuted, and the mute toggle is kept in no settings file;
// - the device manager asks for no input channels (the interface's device system picks them later);
// - the processor is told 44100 Hz and 256 samples until an audio device prepares it;
// - the saved state ("filterState") is loaded once: it is emptied in the file as soon as the holder
//   has started, and written again by a quit or a closed window, and whenever another patch has
//   finished loading (so a program that is killed starts again with the patch it had loaded, while a
//   patch whose loading brings the program down is not loaded again);
// - the audio settings dialog is "Audio Device Settings", lists channels one by one, without MIDI.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace strumvex::standalone
{
// Readies the settings a holder is about to be made over (it reads its mute toggle from them) and
// returns them.
juce::PropertySet* PrepareHolderSettings (juce::PropertySet& settings);

// Makes the program's changes to a holder just made, with or without a window.
void AdjustHolder (juce::StandalonePluginHolder& holder);

// Once the holders are gone: each wrote its mute toggle into the settings as it went.
void ForgetHolderMute (juce::PropertySet& settings);

// Tells the processor 44100 Hz and 256 samples unless a running device has prepared it.
void AnnounceDefaultRate (juce::StandalonePluginHolder& holder);

// Opens the holder's audio settings dialog without waiting for it; once it has closed, the window it
// was opened over is active again with the keyboard focus on the interface.
void ShowAudioSettingsDialog (juce::StandalonePluginHolder& holder);

// Writes the holder's state into its settings file each time another patch has finished loading
// (message thread; it looks once a second).
class LoadedPatchKeeper : private juce::Timer
{
public:
    explicit LoadedPatchKeeper (juce::StandalonePluginHolder& holder);
    ~LoadedPatchKeeper() override { stopTimer(); }

    static constexpr int periodMs = 1000;

private:
    void timerCallback() override;

    juce::StandalonePluginHolder& holder;
    std::string kept;
};
} // namespace strumvex::standalone
