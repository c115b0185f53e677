// Every built-in module's face, drawn as the rack draws it and rasterised through the text layout: its
// texts fit their boxes and lie on no other text. A built-in processor without a module (the MDA
// pianos) is checked on the knob page the rack shows for it.
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "screens/settings/GenericPluginView.h"

#include "modules/common/BuiltInModules.h"
#include "modules/common/FactoryCreation.h"
#include "textfit/TextFit.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace strumvex
{
namespace
{
// A face of the given height is 0.5 of that height wide per unit of the module's width, as the rack's
// rows give it.
std::string checkFace (const std::string& name, float faceHeight, const std::string& patch = {})
{
    test::MachineHost host;
    host.setPatchName (patch);
    test::FactoryRig rig;
    std::shared_ptr<VSTHostProcessor> processor = rig.create (host, name);
    if (processor == nullptr)
        return {};
    auto* hosted = dynamic_cast<ModuleHostProcessor*> (processor.get());
    if (hosted != nullptr && hosted->GetModule() == nullptr)
        return {};
    // A processor without a module draws its knob page; the player gives it a width of a unit per four
    // parameters.
    const float width = hosted != nullptr ? hosted->GetApperance (0, 1).width : processor->GetApperance (0, 4).width;
    Sprite face ((int32_t) std::max (1.0f, width * 0.5f * faceHeight), (int32_t) faceHeight);
    Sprite overlay = face;
    MouseState mouse;
    KeyState keys;
    test::TextFit fit;
    const std::string where = name + (patch.empty() ? "" : " in " + patch) + " (" + std::to_string ((int) face.ww) + " x "
                              + std::to_string ((int) face.hh) + ")";
    if (hosted == nullptr)
    {
        GenericPluginView page (&host.host.api, processor, host.hostId);
        for (int frame = 0; frame < 2; ++frame)
        {
            page.Frame (face, overlay, mouse, keys);
            fit.CheckFrame (page.GetDrawRecords(), where);
        }
        // The parameters' names are read at the size of a rack row.
        const float readable = faceHeight * 8.0f / 300.0f;
        if (fit.SmallestFont() < readable)
            return fit.Report() + where + ": a text is laid out " + std::to_string (fit.SmallestFont()) + " px high, under "
                   + std::to_string (readable) + "\n";
        return fit.Report();
    }
    // The rack has the face rendered when the module arrives; the first frame draws the parameters'
    // textures, the second is what a user sees from then on.
    hosted->RefreshFace();
    for (int frame = 0; frame < 2; ++frame)
    {
        hosted->DrawModule (face, overlay, mouse, keys, nullptr);
        fit.CheckFrame (hosted->GetModuleAPI().GetDrawRecords(), where);
    }
    return fit.Report();
}
} // namespace

TEST (FaceTextFit, EveryBuiltInFaceFitsItsTexts)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::RegisterEveryModule();
    std::set<std::string> seen;
    std::string faults;
    int checked = 0;
    for (const auto* rows : { &GetBuiltInRows(), &GetLateBuiltInRows() })
        for (const BuiltInRow& row : *rows)
        {
            if (! IsBuiltInProcessorAvailable (row.processorClass) || ! seen.insert (row.processorClass).second)
                continue;
            const std::string& name = row.identifiers.front();
            for (float height : { 150.0f, 300.0f, 600.0f })
                faults += checkFace (name, height);
            ++checked;
        }
    EXPECT_GT (checked, 40);
    // The patch header of the introduction shows its note where the buttons would be.
    for (float height : { 150.0f, 300.0f, 600.0f })
        faults += checkFace ("Patch Settings", height, "INTRODUCTION");
    EXPECT_EQ (faults, "");
}
} // namespace strumvex
