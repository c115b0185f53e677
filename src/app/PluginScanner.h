#pragma once
// Finding and validating external plug-ins.
//
// Screening lists the candidate plug-in files of the scan folders under keys ("VST_" or "VST3_" and
// the file name reduced to a safe character set) and writes them to "screening.txt"; validation opens one
// candidate and writes its description as the key's result file in the Plugins folder (see
// modules/framework/hosting/ScanResults.h). Neither the running program nor the console scan
// opens a plug-in itself: they start a second copy of the program with the validate command, so a
// plug-in that crashes or hangs takes down only that copy. An empty result file is written before a
// plug-in is opened, so such a plug-in stays recorded as failed.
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

// Every key of the set without a result file, in the set's order (none when the Plugins folder is
// missing).
PluginKeySet GetUnscannedPlugins (const PluginKeySet& keys);

// Runs the call on the message thread and waits for it (at once when called there).
void waitForExecutionOnMainThread (std::function<void()> call);

// The VST3 plug-ins below the folders, in name order folder by folder. Linked folders are entered,
// but every real folder (and every real plug-in) only once, so links that lead back up end the
// walk. Only a real plug-in is taken: a *.vst3 file, or a *.vst3 folder holding its library
// Contents/<machine>-linux/<name>.so; a link to either counts, under the link's own path (the
// library is looked up by that name, as the loader does).
juce::StringArray FindVst3Plugins (const juce::FileSearchPath& folders);

// The VST 2 plug-ins below the folders, in name order folder by folder: every regular *.so file
// (a link to one counts, under the link's own path). Folders are entered as for VST3, each real
// folder and plug-in once, except *.vst3 bundles, whose libraries belong to the VST3 format.
juce::StringArray FindVstPlugins (const juce::FileSearchPath& folders);

// The command that makes a copy of the program screen and validate inside its own process, one
// plug-in after the other ("validate" and the folder, or "validate" alone for the default folders).
// The scanner thread and the console scan start their child copies with it.
extern const char* const validateHereCommand;

// How a child copy of the program that validates plug-ins came to an end.
enum class ValidationChildEnd
{
    ended,     // by itself: done, or ended by a plug-in it was opening
    stalled,   // ended here after the stall limit passed without progress
    stopped,   // ended here on request
    notStarted // the program could not be started
};

// Starts the program with the validate command for the folder and waits for it. Progress is a new
// or rewritten file in the Plugins folder (the child writes an empty result before it opens a
// plug-in); without progress for stallTimeLimitMs the child is ended, and the plug-in it was
// opening keeps its empty result, so it counts as failed. poll runs once the child has started and
// then about every 100 ms until it ends; the child is ended when poll returns true.
ValidationChildEnd RunValidationChild (const juce::File& program, const std::string& folder, int stallTimeLimitMs,
                                       const std::function<bool()>& poll);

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
    StringFifo log { logCapacity };             // written by the scanner thread, read by the interface's timer
    std::atomic<bool> done { false };           // set by the scanner thread, read by the interface's timer
    std::atomic<bool> abortRequested { false }; // set by the interface (or the destructor), read by the scanner thread
    PluginKeySet keys { true };

    juce::File childProgram;
    int stallTimeLimitMs = defaultStallTimeLimitMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScanner)
};
} // namespace strumvex
