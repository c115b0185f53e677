#pragma once
// Finding and validating external plug-ins.
//
// Screening lists the candidate plug-in files of the scan folders under keys ("VST3_" and the file
// name reduced to a safe character set) and writes them to "screening.txt"; validation opens one
// candidate and writes its description as the key's result file in the Plugins folder (see
// modules/framework/hosting/ScanResults.h). The running program never opens a plug-in itself: the scanner
// thread starts a second copy of the program with "scan", so a plug-in that crashes or hangs takes
// down only that copy. An empty result file is written before a plug-in is opened, so such a
// plug-in stays recorded as failed.
//
// Not for the audio thread.
#include "app/StringFifo.h"
#include "modules/framework/hosting/ScanResults.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace strumvex
{
// Ordered map from key to plug-in identifier, keys compared ignoring case.
using PluginKeySet = juce::StringPairArray;

// The key of a candidate file: format name, "_", and the file name without its extension keeping
// only letters, digits and "_-+".
juce::String MakePluginKey (const juce::String& formatName, const juce::String& identifier);

// Adds key -> identifier to the set and returns the key used. The same key again replaces its
// identifier; a key that differs from a present one only in letter case gets a "-2", "-3", ...
// suffix, so that two plug-ins never share one result file on any file system.
juce::String AddPluginKey (PluginKeySet& keys, const juce::String& key, const juce::String& identifier);

// Screening: fills the key set from the default plug-in folders (customFolder empty) or from the
// ";"-separated folders of customFolder, and writes "screening.txt". In clean mode it deletes the
// Plugins folder instead. Returns a progress report for a console (also stored in report).
juce::String ScreenPlugins (juce::String& report, PluginKeySet& keys, bool clean, const juce::File& customFolder,
                            const bool* abort);

// The first key of the set without a result file, with its identifier; two empty texts when
// every key has one. When the Plugins folder is missing, the key is empty and the identifier
// holds an error text.
std::pair<juce::String, juce::String> GetNextUnscannedPlugin (const PluginKeySet& keys);

// Runs the call on the message thread and waits for it (at once when called there).
void waitForExecutionOnMainThread (std::function<void()> call);

class PluginScanner : public juce::Thread
{
public:
    // Time a child may go without any progress (a new file in the Plugins folder) before it is
    // ended and the plug-in it was opening counts as failed.
    static constexpr int defaultStallTimeLimitMs = 60000;

    PluginScanner();
    ~PluginScanner() override;

    // Records the settings, starts the thread and returns an empty text at once.
    juce::String Start (juce::String& result, bool clean, bool inChildProcess, std::string customFolder);

    // Validates one key and writes its result file. False when the result file could not be
    // created: the key cannot be brought to an end, so a loop over unscanned keys must stop.
    bool ScanNextFileImmedaite (const juce::String& key, const juce::String& identifier);

    // The program started as the child (the running program's own executable unless set) and the
    // stall limit; set them before Start.
    void setChildProgram (const juce::File& program) { childProgram = program; }
    void setStallTimeLimitMs (int ms) { stallTimeLimitMs = ms; }

    PluginKeySet& getKeys() { return keys; }
    bool popLogLine (juce::String& line) { return log.pop (&line, 1) == 1; }
    bool isDone() const { return done.load(); }
    // Asks the run to end: the child is ended at once.
    void requestAbort();

    static constexpr int logCapacity = 100;

private:
    void run() override;
    void pushLog (const juce::String& line) { log.pushDroppingOldest (line); }

    bool cleanFlag = false;
    bool childProcessFlag = false;
    std::string customFolder;
    StringFifo log { logCapacity };                // written by the scanner thread, read by the interface's timer
    std::atomic<bool> done { false };              // set by the scanner thread, read by the interface's timer
    std::atomic<bool> abortRequested { false };    // set by the interface (or the destructor), read by the scanner thread
    PluginKeySet keys { true };

    juce::File childProgram;
    int stallTimeLimitMs = defaultStallTimeLimitMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScanner)
};
} // namespace strumvex
