#include "screens/MainComponent.h"

namespace strumvex
{
MainComponent::MainComponent (ModuleAPI* moduleApi, MainComponentHost* windowHost) : RenderComponent (moduleApi), host (windowHost) {}

bool MainComponent::HandleKey (const juce::KeyPress& key)
{
    if (host != nullptr)
        host->HandleShortcutKey (key);
    QueueKey ({ key.getKeyCode(), key.getModifiers().getRawFlags() & 7, (int32_t) key.getTextCharacter() });
    return true;
}
} // namespace strumvex
