#pragma once
// The microtonal half of the retuning module: every played note moves to the nearest key and sounds at
// that key's frequency from a tuning table built from a Scala scale and keyboard mapping. The
// retuning module owns one and hands it its frames once a tuning file was imported or a microtonal
// state was loaded; the mode then stays on.
//
// Threads: ProcessFrame runs on the audio thread and allocates nothing. Imports (LoadResource, on the
// browse-resource worker) and Load build a new table aside and swap it in whole: the audio thread
// takes a counted reference to the current table for one frame, and replaced tables are released
// only by the writers once no frame holds them, never on the audio thread. Scale, mapping and labels
// belong to the writers (imports, Load, Save), which take writerLock; the audio thread never does.
#include "modules/framework/hosting/AtomicSharedPtr.h"
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/machines/RetunedVoices.h"
#include "modules/machines/tunings/TuningTable.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace strumvex
{
class MicrotonalModule : public OstinelModule
{
public:
    static constexpr int kMaxStoredKeys = 1024;
    static constexpr const char* kImportCaption = "IMPORT .SCL/.KBM";
    static constexpr const char* kFilePatterns = "*.scl,*.kbm";

    MicrotonalModule (ModuleAPI& api, const LoadData& data);

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    // A tuning file the user chose (any folder): "" on success, "Wrong file format" or "Error loading
    // tuning file".
    std::string LoadResource (const void* resource) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;

    // The import button of both modes' faces: a click asks the interface for a tuning file.
    void DrawImportButton (const Sprite& button, MouseState& mouse);

    bool IsTuningLoaded() const { return tuningLoaded.load(); }
    // The pitch a pitch sounds at under the current table, limited to 1..127.
    float TunedPitch (float pitch) const;
    std::shared_ptr<const Tunings::TuningTable> GetTable() const { return table.load(); }
    Tunings::TuningScale GetScale() const;
    Tunings::KeyMapping GetMapping() const;
    std::string GetSclLabel() const;
    std::string GetKbmLabel() const;

private:
    // Reads and installs the file; the messages of LoadResource.
    std::string importFile (const std::string& path);
    void install (std::shared_ptr<const Tunings::TuningTable> newTable);

    AtomicSharedPtr<const Tunings::TuningTable> table; // writers swap, the audio thread takes copies
    std::atomic<bool> tuningLoaded { false };

    mutable std::mutex writerLock; // imports, Load and Save; never the audio thread
    Tunings::TuningScale scale;
    Tunings::KeyMapping mapping;
    std::string sclLabel = "LOAD .SCL FILE";
    std::string kbmLabel = "LOAD .KBM FILE";
    std::vector<std::shared_ptr<const Tunings::TuningTable>> retired; // replaced tables a frame may still hold

    RetunedVoices voices;
    Texture* importButton = nullptr;
    bool importLit = false;
    Texture* labelRows[2] {};
    Texture* tick = nullptr;
};
} // namespace strumvex
