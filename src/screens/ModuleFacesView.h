#pragma once
// The root view once the terms are accepted, until the patch rack comes: the modules view over the
// whole window. It sets the page scroller to its range when it is made, frames the modules view every
// frame and copies its draw and widget records; when the modules view asks to be replaced (another
// patch, another row count) this view closes too, and the main component makes a new one. The key
// "p" opens the preferences menu.
// Render thread only.
#include "ui/View.h"

#include <memory>

namespace strumvex
{
class MainComponent;
class ModulesView;

class ModuleFacesView : public View
{
public:
    static constexpr float faceScale = 0.85f;

    ModuleFacesView (ModuleAPI* api, MainComponent* main);
    ~ModuleFacesView() override;

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

    ModulesView* GetModulesView() const { return modules.get(); }

private:
    MainComponent* main;
    std::unique_ptr<ModulesView> modules;
};
} // namespace strumvex
