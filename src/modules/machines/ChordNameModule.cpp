/*
 * Names the chord in an incoming frame and passes the frame on unchanged. Process hands the
 * voices' notes to FindChordCandidates, which offers at most one chord per root, and picks the
 * candidate with the lowest sum of misfit and distance from the chosen key. Root and template
 * cross to the interface thread as atomics, where ChordText joins them into a name and DrawOverlay
 * shows it.
 */
#include "modules/machines/ChordNameModule.h"

#include "modules/framework/voice/OstinelFrame.h"

#include <cmath>

namespace strumvex
{
namespace
{
// How far the root lies from the key's tonic, as a preference: tonic, fifth, major third, then the
// minor seventh and the second, then every other root.
double rootDistance (int root, int key)
{
    // The double modulo keeps negative differences in 0..11: root A (0) in the key of C (3) gives
    // -3, hence 9 and a distance of 0.4.
    switch (((root - key) % 12 + 12) % 12)
    {
        case 0: return 0.0;
        case 7: return 0.1;
        case 4: return 0.2;
        case 10:
        case 2: return 0.3;
        default: return 0.4;
    }
}

double fit (const ChordCandidate& c)
{
    // The size leaves out the root, so one wrong tone costs a triad 0.5, more than the largest key
    // distance, but a six-tone chord only about 0.17.
    const int wrong = c.extra + c.missing;
    if (c.size == 0)
        return wrong == 0 ? 0.0 : 1.0;
    return (double) wrong / c.size;
}
} // namespace

std::string ChordCandidateName (int root, int chord)
{
    std::string name = PitchClassName (root);
    if (chord >= 0 && chord < kNumChordTemplates)
        name += ChordTemplates()[(size_t) chord].suffix;
    return name;
}

void ChordNameModule::KeySelector::DrawBackground (Texture* tex, const Canvas2::Style& style)
{
    tex->Clear();
    tex->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.05f, 0.0f, style.backgroundColor + 0.05f);
}

std::string ChordNameModule::KeySelector::GetItemName (int i)
{
    return std::string (PitchClassName (i)) + " Major";
}

ChordNameModule::ChordNameModule (ModuleAPI& moduleApi, const LoadData&)
    : OstinelModule (moduleApi, kindOther)
{
    wheelTexture = api->CreateTexture (0);
    chordTextTexture = api->CreateTexture (0);
}

OstinelFrame* ChordNameModule::Process (AudioBus&, OstinelFrame* frame, const uint8_t*)
{
    if (frame == nullptr)
        return frame;

    int64_t notes[OstinelFrame::kMaxVoices];
    int numNotes = 0;
    for (int i = 0; i < frame->numVoices && i < OstinelFrame::kMaxVoices; ++i)
    {
        const float pitch = frame->voices[i].GetPitch();
        // Non-finite and huge pitches are dropped before rounding, as lround has no defined result
        // for them. Adding 3 makes the classes count from A: note 60, a C, becomes 63, and 63 mod
        // 12 is 3.
        if (std::isfinite (pitch) && std::abs (pitch) < 1.0e6f)
            notes[numNotes++] = (int64_t) std::lround (pitch) + 3;
    }

    ChordCandidates candidates;
    FindChordCandidates (key.load(), notes, numNotes, candidates);

    const int k = key.load();
    int best = -1;
    double bestScore = 0.0;
    for (int i = 0; i < candidates.count; ++i)
    {
        const auto& c = candidates.items[(size_t) i];
        // The key settles chords that fit equally well: A C E G is both C6 and Am7, and is named
        // C6 in C major but Am7 in A major. On equal sums the earlier candidate stays.
        const double score = rootDistance (c.root, k) + fit (c);
        if (best < 0 || score < bestScore)
        {
            best = i;
            bestScore = score;
        }
    }

    if (best < 0 || candidates.items[(size_t) best].extra + candidates.items[(size_t) best].missing > 2)
    {
        // The old template may stay, since ChordText does not read it while the root is negative.
        chordRoot.exchange (-1);
        return frame;
    }
    chordRoot.exchange (candidates.items[(size_t) best].root);
    chordTemplate.exchange (candidates.items[(size_t) best].chord);
    return frame;
}

std::string ChordNameModule::ChordText() const
{
    const int root = chordRoot.load();
    return root < 0 ? std::string() : ChordCandidateName (root, chordTemplate.load());
}

void ChordNameModule::DrawOverlay (const Sprite& sprite, MouseState& mouse, RenderComponentInterface*)
{
    const Sprite region = sprite.ScaleX (0.9f);
    const bool wide = region.ww > 2.0f * region.hh;
    const Sprite selectorPart = wide ? region.Left (0.5f) : region.Top (0.5f);
    const Sprite textPart = wide ? region.Right (0.5f) : region.Bottom (0.5f);

    keySelector.DrawSelector (*api, selectorPart, wheelTexture, mouse, Style(), -1);
    if (mouse.Over (selectorPart))
        api->SetInfoText (kKeyHint, false);

    const std::string text = ChordText();
    // The change to an empty name repaints too, which leaves just the background.
    if (text != shownText && chordTextTexture != nullptr)
    {
        chordTextTexture->Clear();
        chordTextTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, Style().backgroundColor);
        chordTextTexture->DrawText (text, { 0.0f, 0.0f, 1.0f, 1.0f }, 0.7f, 1, 1);
        shownText = text;
    }
    api->DrawSprite (textPart, chordTextTexture, 0.0f, 1.0f);
}

QuillmarModule::Apperance ChordNameModule::GetApperance()
{
    Apperance a;
    a.width = 0.0f;
    return a;
}
} // namespace strumvex
