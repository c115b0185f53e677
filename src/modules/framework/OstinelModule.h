#pragma once
// The base of every built-in module: its module API, its kind, the host slot's two parameter rows,
// the copies of the parameters as last rendered, the face and parameter textures, and the default
// behaviour of every module operation (QuillmarModule.h lists the threads of each).
//
// Audio thread: ProcessAudio, Process, ProcessFrame and ObserveFrame of this class allocate nothing and
// take no lock. RunWorker runs on the worker thread of a threaded host and sleeps between blocks.
#include "modules/framework/ModuleAPI.h"
#include "modules/framework/QuillmarModule.h"

#include <array>
#include <atomic>

namespace strumvex
{
class OstinelQueue;
class TextTreeNode;

class OstinelModule : public QuillmarModule
{
public:
    static constexpr int kNumParameters = 100;
    static constexpr int kNumParameterTextures = 24;
    // A value no descriptor holds: a local copy carrying it is re-rendered.
    static constexpr float kStaleValue = -0.42f;

    // Module kinds (GetModuleKind of the host processor).
    enum Kind : int32_t { kindInstrument = 1, kindAudioEffect = 2, kindOther = 3, kindThreadedTracker = 6 };

    OstinelModule (ModuleAPI& api, int kind);
    ~OstinelModule() override;
    OstinelModule (const OstinelModule&) = delete;
    OstinelModule& operator= (const OstinelModule&) = delete;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Stop() override;
    std::string LoadResource (const void* resource) override;
    bool RunWorker (const std::atomic<bool>* running) override;
    bool Reserved15() override;
    OstinelFrame* ProcessSamples (float* samples, int count) override;
    bool ParameterNeedsRedraw (int index) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    void RenderParameterTextureLabeled (int index, Texture* texture, bool focused, const std::string& label,
                                        int labelMode) override;
    Canvas2::Style& Style() override { return api->GetStyle(); }

    // Parameter text: a value line "key : 0.46", or a block "key : Cable { host : 3 parameter : 2 }"
    // for a parameter fed by another host's parameter.
    void SaveParameter (ByteBuffer& text, const std::string& key, int index);
    // Reads one parameter node into the render row. False when nothing was taken: an unknown block
    // type, a cable whose source is missing or out of range, or a cable the cable table refused.
    bool LoadParameter (const TextTreeNode& node, int index, const ModulationDesc& defaultDescriptor);

    int GetKind() const { return kind; }
    // The host processor keeps these in step with what it rendered.
    ModulationDesc& LocalCopy (int index) { return localCopies[(size_t) index]; }
    void MarkLocalCopiesStale();
    Texture* GetParameterTexture (int index) const { return parameterTextures[(size_t) index]; }
    Texture* GetTitleTexture() const { return titleTexture; }
    Texture* GetFaceTexture() const { return faceTexture; }
    bool IsStopped() const { return stopped.load(); }

protected:
    ModuleAPI* api;
    int32_t kind;
    ModulationDesc* modulations;       // the render row: what the face draws and edits
    std::array<ModulationDesc, kNumParameters> localCopies;
    ModulationDesc* processing;        // the processing row, read on the audio thread
    std::array<Texture*, kNumParameterTextures> parameterTextures {};
    Texture* titleTexture = nullptr;
    Texture* faceTexture = nullptr;
    OstinelQueue* inputQueue = nullptr; // owned; made by modules with a dedicated input or a worker
    float mainSwitchMeter = 0.0f;
    std::atomic<bool> stopped { false };
};
} // namespace strumvex
