/*
 * Base for views that show a host slot's processor: it holds a share of the processor, remembers
 * where the view was drawn and paints the title. A derived view passes its title texture to
 * DrawTitleTexture and calls this _Draw on each frame, which sets frameSprite and clears
 * firstFrame.
 */
#include "screens/settings/PluginView.h"

#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "settings/TextConversion.h"

#include <juce_core/juce_core.h>

namespace strumvex
{
PluginView::PluginView (ModuleAPI* api, std::shared_ptr<VSTHostProcessor> shown, int hostSlot)
    : View (api, 1), processor (std::move (shown)), host (hostSlot)
{
}

PluginView::~PluginView()
{
    processor.reset();
}

// Null when the processor is not a module host or there is none, so callers must check.
ModuleHostProcessor* PluginView::GetProcessor()
{
    return dynamic_cast<ModuleHostProcessor*> (processor.get());
}

bool PluginView::_Draw (const Sprite& area, const MouseState&, const KeyState&)
{
    frameSprite = area;
    // A derived _Draw that needs firstFrame must copy it before calling this one.
    firstFrame = false;
    return true;
}

std::string PluginView::TitleText (const std::string& name)
{
    std::string text = name;
    const juce::String path = ToJuceString (name);
    if (juce::File::isAbsolutePath (path))
        text = juce::File (path).getFileNameWithoutExtension().toStdString();
    // The cut text is 30 long again: 4 for the dots and space plus the last 26. A path is reduced
    // to its file name first, so long folder names do not trigger the cut.
    if (text.size() > 30)
        text = "... " + text.substr (text.size() - 26);
    return text;
}

void PluginView::DrawTitleTexture (Texture& title, const Canvas2::Style& style)
{
    DrawList& colour = title.GetLayer (0);
    const float background = style.backgroundColor;
    float light = 0.0f;
    if (style.flat)
    {
        colour.ColorRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, ColorGrey (background));
        title.GetLayer (2).LightRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0075f);
        light = 0.5f;
    }
    else
    {
        Gradient gradient;
        gradient.stopCount = 3;
        gradient.x1 = gradient.x2 = 0.5f;
        gradient.y1 = 0.0f;
        gradient.y2 = 0.5f;
        gradient.radial = 0;
        gradient.colors[0] = ColorGrey (2.0f * background);
        gradient.colors[1] = ColorGrey (1.33f * background);
        gradient.colors[2] = ColorGrey (background - 0.05f);
        gradient.positions[0] = 0;
        gradient.positions[1] = 12;
        gradient.positions[2] = 50;
        colour.SetGradient (gradient);
        colour.RoundedRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.01f, 0.0f);
        light = 0.6f;
    }
    title.GetLayer (2).LightRectangle (0.0f, 0.0f, 1.0f, 0.5f, light);
    // No processor gives an empty title.
    const std::string text = TitleText (processor != nullptr ? processor->GetName() : std::string());
    colour.ColorText (text.c_str(), 0.0f, 0.0f, 1.0f, 0.55f, ColorGrey (style.labelColor));
}
} // namespace strumvex
