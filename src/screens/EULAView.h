#pragma once
// The root screen until this version's terms are accepted. The top half asks which instrument the
// user plays and loads the chosen tracker into the patch at once (the networked tracker's tile loads
// it but moves nothing on); once an instrument is chosen the bottom half shows the terms, scrolling
// under the pointer and the wheel, with the accept button. Accepting appends the marker file to the
// terms folder and closes the screen, so the next frame makes the rack. Render thread only.
#include "ui/View.h"

#include <juce_core/juce_core.h>

#include <array>

namespace strumvex
{
class RenderComponentInterface;

class EULAView : public View
{
public:
    static constexpr const char* acceptText = "I ACCEPT TERMS AND CONDITIONS";
    static constexpr const char* questionText = "Which instrument do you play?";
    static constexpr const char* markerText = "EULA accepted ";
    static constexpr int firstGlyph = 32, glyphCount = 95;
    static constexpr float lowestScroll = -73.0f;
    static constexpr int wrapColumn = 71;

    EULAView (ModuleAPI* api, RenderComponentInterface* loop);

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

    void DrawTrackerChoice (const Sprite& area, const MouseState& mouse);
    bool DrawTerms (const Sprite& area, const MouseState& mouse);
    void DrawTermsText (const Sprite& area);
    // The monospaced glyphs " " to "~": the character in light grey on a black square.
    static void CreateGlyphs (ModuleAPI& api, std::array<Texture*, glyphCount>& glyphs);
    // The marker of this version's accepted terms in the terms folder.
    static juce::File GetMarkerFile (const juce::File& folder);

    int GetChosenTracker() const { return chosenTracker; }
    float GetScroll() const { return scroll; }

    RenderComponentInterface* GetLoop() const { return loop; }

private:
    RenderComponentInterface* loop;
    int hoveredTracker = 0;
    int chosenTracker = 0;
    Texture* backdrop;
    Texture* caption;
    Texture* question;
    std::array<Texture*, 5> tiles {};
    std::array<Texture*, glyphCount> glyphs {};
    int scrollLine = 0;
    int column = 0;
    const char* terms;
    int termsLength;
    float scroll = 0.0f;
    Texture* acceptButton;
    Texture* thumb;
};
} // namespace strumvex
