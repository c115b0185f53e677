// The underrun warning on every threaded tracker face: once the worker misses a block, the face is drawn
// again once with the flame, and the flame explains itself under the mouse.
#include "common/TestSupport.h"
#include "engine/OstinelEngine.h"
#include "modules/trackers/Bowvane1Module.h"
#include "modules/trackers/ExternalTrackerModule.h"
#include "modules/trackers/Lowvane3Module.h"
#include "modules/trackers/Strumvex31Module.h"
#include "modules/trackers/TrackerRig.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/drawing/drawlist/DrawListReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace strumvex
{
namespace
{
const Sprite kUnderrunFace (400, 300);

// Holds everything a face needs to be built and drawn without a real host. The module is declared
// last and so destroyed first, while the host, source and engine it was built with still exist.
struct UnderrunFaceRig
{
    test::TestHost host;
    test::NoDedicatedInput source;
    test::RecordingModuleAPI moduleApi { &host.api, 1 };
    test::QuietLogger logger;
    OstinelEngine engine { logger };
    std::unique_ptr<ThreadedOstinelModule> module;

    // The mouse position is given as fractions of the face, by default its centre at (200, 150).
    // Records are cleared first, so the info texts read afterwards belong to this drawing alone.
    void draw (float fx = 0.5f, float fy = 0.5f)
    {
        MouseState mouse;
        KeyState keys;
        mouse.mx = (int) (fx * kUnderrunFace.ww);
        mouse.my = (int) (fy * kUnderrunFace.hh);
        moduleApi.ClearDrawRecords();
        module->DrawWithKeys (kUnderrunFace, mouse, keys, nullptr);
    }
};

// Counts every SVG path in the first layer, not flames as such. A face may have other paths, so
// the result means something only against a count taken without the warning.
int flamesOn (const Texture& texture)
{
    DrawListReader reader (texture.GetLayer (0));
    DrawCommand command;
    int n = 0;
    while (reader.Next (command))
        n += command.Op() == DrawOp::SvgPath ? 1 : 0;
    return n;
}
} // namespace

TEST (TrackerFaceUnderrun, AMissedBlockRerendersTheFaceOnceWithTheFlameAndExplainsItWhenHovered)
{
    using Make = std::function<std::unique_ptr<ThreadedOstinelModule> (UnderrunFaceRig&)>;
    // Each entry builds its module from the rig it is handed, since the constructors take
    // different parts of it.
    const std::pair<const char*, Make> faces[] = {
        { "Strumvex 3",
          [] (UnderrunFaceRig& r) { return std::make_unique<Strumvex2Module> (r.moduleApi, r.source, Strumvex2Module::kGuitar, true, LoadData {}); } },
        { "Arcvane 3", [] (UnderrunFaceRig& r) { return std::make_unique<Bowvane1Module> (r.moduleApi, true); } },
        { "Lowvane 3", [] (UnderrunFaceRig& r) { return std::make_unique<Lowvane3Module> (r.moduleApi, r.source); } },
        { "Strumvex 3.1", [] (UnderrunFaceRig& r) { return std::make_unique<Strumvex31Module> (r.moduleApi, r.source); } },
        { "MIDI Instrument",
          [] (UnderrunFaceRig& r) { return std::make_unique<ExternalTrackerModule> (r.moduleApi, r.engine, LoadData {}); } },
    };
    for (const auto& [title, make] : faces)
    {
        // A new rig for each face keeps invalidations and underruns from carrying over to the
        // next.
        UnderrunFaceRig rig;
        rig.module = make (rig);
        // What one drawing of the face invalidates (the bowed face draws its stage's too).
        const int unrendered = rig.moduleApi.invalidations;
        // The number of invalidations in one rendering differs between faces, so it is measured
        // here and used as the unit for the checks below.
        rig.module->RenderFace (title);
        const int perRender = rig.moduleApi.invalidations - unrendered;
        ASSERT_GT (perRender, 0) << title;
        ASSERT_NE (rig.module->GetFaceTexture(), nullptr) << title;
        const int flameless = flamesOn (*rig.module->GetFaceTexture());
        rig.draw();
        EXPECT_FALSE (rig.module->IsUnderrunWarningShown()) << title;
        // Taken after an ordinary drawing, so anything that drawing invalidates is not blamed on
        // the warning.
        const int before = rig.moduleApi.invalidations;

        // No worker runs: a whole 256-sample host block without a frame is an underrun.
        AudioBus bus;
        bus.sampleCount = 256;
        bus.MakeMono();
        rig.module->Process (bus, nullptr, nullptr);
        ASSERT_NE (rig.module->GetUnderrunIndicator(), 0) << title;

        // The mouse is at the centre here, so the face must change because of the underrun alone
        // and not because of hovering.
        rig.draw();
        EXPECT_EQ (rig.moduleApi.invalidations, before + perRender) << title;
        EXPECT_TRUE (rig.module->IsUnderrunWarningShown()) << title;
        EXPECT_EQ (flamesOn (*rig.module->GetFaceTexture()), flameless + 1) << title;
        // Moves the mouse to pixel (40, 12), near the top left corner, where the explanation is
        // expected. The total must stay at one rendering above the earlier count, which shows that
        // the second drawing reuses the face with the flame.
        rig.draw (0.1f, 0.04f);
        EXPECT_EQ (rig.moduleApi.invalidations, before + perRender) << title << ": one re-render per change";
        ASSERT_FALSE (rig.moduleApi.infoTexts.empty()) << title;
        EXPECT_EQ (rig.moduleApi.infoTexts.back().first,
                   "Strumvex is missing some buffers which may cause degraded tracking quality, either due to DPC Latency "
                   "or a deficient CPU.")
            << title;
        EXPECT_TRUE (rig.moduleApi.infoTexts.back().second) << title;
    }
}
} // namespace strumvex
