#pragma once
// Stands in a host slot for a built-in module that this build does not have, or for an external
// plug-in that this machine lacks or cannot load. It keeps the name the patch gave and the state the
// patch held, writes both back unchanged when the patch is saved, and passes voices and audio through
// untouched, so a patch made with the module loses nothing. For a plug-in it also keeps the bytes of
// the state file its state names ("plugin N.bin"), and writes them back under the slot's host number.
//
// Threads: ProcessFrame and Process run on the audio thread and only hand their input on. The kept
// state is written before the processor is installed and, later, only under the player's patch lock,
// which saving also holds.
#include "modules/framework/modulation/PluginHostID.h"
#include "modules/framework/hosting/VSTHostProcessor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace strumvex
{
class UnavailableModuleProcessor : public VSTHostProcessor
{
public:
    UnavailableModuleProcessor (std::string name, std::string savedState);

    // The state exactly as the patch text held it (see ExtractSavedState).
    void SetSavedState (std::string state) { savedState = std::move (state); }
    const std::string& GetSavedState() const { return savedState; }

    // Reads the plug-in state file that the state in settings names from the patch folder, to write
    // it back as host's file on save. Nothing is kept when the state names no file or it cannot be read.
    void KeepStateFile (PluginHostID host, const TextTreeNode* settings, FileTree* patchFolder);

    std::string GetName() override { return name; }
    int GetNumPrograms() override { return 0; }
    std::string GetProgramName (int) override { return {}; }
    void SetCurrentProgram (int) override {}
    int GetNumParameters() override { return 0; }
    std::string GetParameterName (int) override { return {}; }
    double GetParameter (int) override { return 0.0; }
    void SetParameter (int, double) override {}

    std::string GetIdentifier() override { return name; }
    bool SetState (const void*, size_t) override { return false; }
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    int GetNumInputChannels() override { return 2; }
    int GetNumOutputChannels() override { return 2; }
    OstinelFrame* ProcessFrame (OstinelFrame* in) override { return in; }
    OstinelFrame* Process (AudioBus&, OstinelFrame* frame, const uint8_t*) override { return frame; }

private:
    std::string name;
    std::string savedState;
    PluginHostID stateHost = -1; // >= 0 when a state file is kept
    std::string stateFileName;   // as the kept state names it
    std::vector<uint8_t> stateFileBytes;
};
} // namespace strumvex
