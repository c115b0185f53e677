#pragma once
// The XY pad ("XY Pad"): a two-axis touch pad whose axes are modulation sources (parameter 0 the
// horizontal position, parameter 1 the vertical). While the pad is dragged both follow the pointer;
// on release after a drag the path becomes a gesture that every voice replays from its own start,
// one point per block, looping. Frames pass through; nothing is saved.
//
// Threads. Draw (interface thread) owns the pad, the four descriptors and the drawing row's copy of
// them. It hands the descriptors to the audio thread as one numbered record of a seqlock, so
// ProcessFrame never sees a gesture kind without its points. A gesture's points are first copied into
// one of four gesture buffers that the audio side no longer reads: one whose gesture record the audio
// side has moved past (it acknowledges the number of each record it takes). ProcessFrame (audio
// thread) writes the descriptors into the processing row and publishes the loudest voice for the face
// through a second seqlock. Neither side allocates or locks.
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/modulation/SeqlockRecord.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <atomic>

namespace strumvex
{
class XYPadModule : public OstinelModule
{
public:
    static constexpr int kGestureBuffers = 4;

    XYPadModule (ModuleAPI& api, const LoadData& data);
    ~XYPadModule() override;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override
    {
        Apperance a;
        a.width = 3.0f;
        return a;
    }

    // The pad's square in a face sprite.
    static Sprite PadSprite (const Sprite& face);
    // The descriptors as the face last set them (interface thread).
    const ModulationDesc& Descriptor (int index) const { return descriptors[index]; }
    OstinelFrame::Voice ObservedVoice() const { return observed.Load(); }

private:
    struct Published
    {
        ModulationDesc descriptors[4];
        int32_t sequence = 0;
    };

    void Publish();
    // A gesture buffer the audio side no longer reads, or -1 when all four may still be read.
    int FreeGestureBuffer() const;

    int32_t sampleRate = 0;
    int32_t gestureState = -1;
    XYPadControl pad;
    ModulationDesc descriptors[4];
    PointF gestures[kGestureBuffers][XYPadControl::kMaxTrail] {};
    int32_t currentBuffer = -1;                                 // the buffer the descriptors point into, -1 for none
    int32_t bufferSequence[kGestureBuffers] { -1, -1, -1, -1 }; // the record that installed each
    int32_t nextSequence = 0;
    SeqlockRecord<Published> published;
    std::atomic<int32_t> ackedSequence { -1 }; // writer: ProcessFrame; reader: Draw
    SeqlockRecord<OstinelFrame::Voice> observed;
    Texture* padTexture = nullptr;
    Texture* trailTexture = nullptr;
};
} // namespace strumvex
