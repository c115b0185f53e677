#pragma once
// The looper ("Looper"): the live-tracks module with its face: PLAY, RECORD and STOP switches, a
// knob with a beat light, one light per beat of the take and the loop circle, on which every note
// is an arc of its part of the loop at the height of its pitch's scale step.
//
// Threads: Draw and RenderParameterTexture run on the interface thread under the host's drawing lock
// and read only the copy of the take that ObserveFrame made (see LiveTracksModule).
#include "modules/looper/LiveTracksModule.h"

#include <array>

namespace strumvex
{
class LooperModule : public LiveTracks::LiveTracksModule
{
public:
    static constexpr int kMaxSeconds = 30;
    static constexpr uint32_t kRecordColour = 0xffaf4040;

    LooperModule (ModuleAPI& api, int maxSeconds, const LoadData& data);
    // The factory's form: a take of at most 30 s.
    LooperModule (ModuleAPI& api, const LoadData& data) : LooperModule (api, kMaxSeconds, data) {}

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

private:
    void drawLoopCircle (const Sprite& area);

    Texture* backgroundTexture = nullptr;
    Texture* lightTexture = nullptr;
    // Points handed to DrawLine stay valid until the frame is drawn: one list per pitch class and one
    // for the notes that sound now.
    std::array<std::array<PointF, 256>, 12> arcPoints {};
    std::array<PointF, 512> soundingPoints {};
    std::array<PointF, 2> takeHand {}, beatHand {};
};
} // namespace strumvex
