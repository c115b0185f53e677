#pragma once
// The shredder ("Shredder"): turns each held note into a run of notes in time with the transport.
// Every sixteenth it moves the note by the number of scale degrees drawn in that step's column (15
// rows, the middle one being the note itself); the degrees come from a seven-note scale on the played
// note chosen to fit the key of the root and mode wheels. Every change of pitch starts a new note.
//
// Audio thread: ProcessFrame works in fixed frames and a fixed id map; it allocates nothing.
#include "modules/framework/voice/VoiceStateUpdate.h"
#include "modules/machines/AbstractGridModule.h"

namespace strumvex
{
// The scale the shredder gives a played note: the three candidates built on the note, the chosen one
// and its index (0 major, 1 minor, 2 the third candidate), and each candidate's score.
struct ScaleChoice
{
    int32_t major[7] = { 0, 2, 4, 5, 7, 9, 11 };
    int32_t minor[7] = { 0, 2, 3, 5, 7, 8, 10 };
    int32_t third[7] = { 0, 2, 3, 5, 6, 9, 11 };
    int32_t chosen[7] = {};
    int32_t chosenIndex = 0;
    int32_t scores[3] = {};
};

// Scores each candidate on the note against the key (root + the key scale's steps): every pitch
// class both share weighs 12 minus its interval up from the note. The third candidate needs a score
// above both others, minor one above major; major otherwise.
ScaleChoice ChooseNoteScale (int note, int root, const int32_t keyScale[7]);

class ShredderModule : public AbstractGridModule<4, 15, 16>
{
public:
    ShredderModule (ModuleAPI& api, const LoadData& data);

    OstinelFrame* ProcessFrame (OstinelFrame* in) override;

    const OstinelFrame& GetStateFrame() const { return stateFrame; }

protected:
    void DrawPlayingCells (const Sprite& grid, int column) override;

private:
    OstinelFrame stateFrame;
    VoiceIdMap voiceIdMap;
};
} // namespace strumvex
