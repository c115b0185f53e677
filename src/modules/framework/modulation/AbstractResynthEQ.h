#pragma once
// The resynthesis equaliser as the output stage sees it: it rebuilds a chain's deep buffer note by note
// into stereo. The equaliser itself lives with the Vudu effects, which register its maker at start-up;
// while none is registered the output stage passes the buffer's samples through.
// Process runs on the audio thread and allocates nothing; Draw runs on the drawing side and reads only
// values that the audio thread hands over whole. Makers are called off the audio thread.
#include <memory>

namespace strumvex
{
struct DeepBuffer;
struct MonoBlock;
struct StereoBlock;
struct Sprite;
class ModuleAPI;
class OstinelFrame;

class AbstractResynthEQ
{
public:
    virtual ~AbstractResynthEQ() = default;
    // One 128-sample block: input is the buffer's block, output's count is set by the caller;
    // levels receives the chain's meter levels (two floats).
    virtual void Process (const MonoBlock& input, DeepBuffer& settings, const OstinelFrame& frame, StereoBlock& output,
                          float* levels) = 0;
    // Draws the equaliser's display curves into sprite.
    virtual void Draw (const Sprite& sprite, ModuleAPI& api) = 0;
};

using ResynthEQMaker = std::unique_ptr<AbstractResynthEQ> (*) (double sampleRate);

// Registered once at start-up, before audio runs.
void SetResynthEQMaker (ResynthEQMaker maker);
// A new equaliser for the rate, or null while no maker is registered.
std::unique_ptr<AbstractResynthEQ> MakeResynthEQ (double sampleRate);
} // namespace strumvex
