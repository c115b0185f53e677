// Audio tracked into a take: a rendered bowed tone (tests/fixtures/looper/make_fixtures.py) as a WAV
// file and as headerless 32-bit floats, read from the test data folder.
#include "modules/looper/LooperTestRig.h"

#include "settings/AppDataFolder.h"

#include "common/CraftedAudioFiles.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>

namespace strumvex::test
{
namespace
{
using L = LooperModule;

// Copies a fixture into the data folder under Audio/ with the given name; the relative path.
std::string Provide (const char* fixture, const std::string& name)
{
    const juce::File target = juce::File (GetAppDataFolder ("Audio")).getChildFile (name);
    EXPECT_TRUE (juce::File (STRUMVEX_FIXTURES_DIR "/looper").getChildFile (fixture).copyFileTo (target));
    return "Audio/" + name;
}

// The longest note of the take.
const LooperNote* Longest (const LooperModule& looper)
{
    const LooperNote* best = nullptr;
    for (int i = 0; i < looper.GetNoteCount(); ++i)
        if (best == nullptr || looper.GetNote (i).count > best->count)
            best = &looper.GetNote (i);
    return best;
}

void ExpectImportedParameters (LooperRig& rig)
{
    const ModulationDesc* row = rig.host.drawingRow();
    EXPECT_EQ (row[L::kPlay].Value(), 1.0);
    EXPECT_EQ (row[L::kRecord].Value(), 0.0);
    EXPECT_EQ (row[L::kStop].Value(), 0.0);
    EXPECT_FLOAT_EQ ((float) row[L::kKnob].Value(), 0.5f);
    for (int p = L::kRecordInputA; p <= L::kPlayInputB; ++p)
        EXPECT_EQ (row[p].Value(), 0.0) << p;
}

// The 1 s tone at A3, tracked, as one long note at pitch 57 over most of the second.
void ExpectBowedTake (const LooperModule& looper)
{
    // 173 tracked blocks of 256 samples, each two playback blocks of 128.
    EXPECT_EQ (looper.GetLength(), 346);
    const LooperNote* note = Longest (looper);
    ASSERT_NE (note, nullptr);
    EXPECT_NEAR (note->pitch[note->count / 2], 57.0f, 0.5f);
    const double seconds = note->count * 128.0 / 44100.0;
    EXPECT_GT (seconds, 0.7);
    EXPECT_LT (seconds, 1.05);
}
} // namespace

TEST (LooperImport, AWavFileBecomesATakeOfTrackedNotesThatPlaysAtItsSpeed)
{
    LooperRig rig;
    const std::string path = Provide ("bowed-a3.wav", "bowed.wav");
    rig.set (L::kPlay, 0.0f);
    rig.set (L::kKnob, 0.9f);
    rig.looper->ImportAudio (path);
    ExpectBowedTake (*rig.looper);
    ExpectImportedParameters (rig);

    // Played at the file's speed: the note sounds for as many blocks as it holds entries.
    rig.host.publishRows();
    const LooperNote* note = Longest (*rig.looper);
    int sounding = 0;
    rig.run (0.0, 346 / LooperRig::kBlocksPerBeat, [&] (double, OstinelFrame* out) {
        if (out->numVoices == 1 && std::abs (out->voices[0].GetPitch() - 57.0f) < 0.5f)
            ++sounding;
    });
    EXPECT_NEAR (sounding, note->count, 3);
}

TEST (LooperImport, ANotesLineNamingAWavFileImportsItOnLoad)
{
    LooperRig rig;
    const std::string path = Provide ("bowed-a3.wav", "bowed.wav");
    const auto tree = parseSlotSettings ("notes : \"" + path + "\"\n");
    LoadData load;
    load.settings = tree.get();
    LooperModule loaded (rig.host.api, load);
    ExpectBowedTake (loaded);
    // The tracker it ran declared nothing for the patch.
    EXPECT_EQ (rig.host.api.GetInstrumentKind(), 0);
}

TEST (LooperImport, AFileAtAnotherRateIsBroughtToTheEngineRate)
{
    LooperRig rig;
    rig.looper->ImportAudio (Provide ("bowed-a3-48k.wav", "bowed48.wav"));
    ExpectBowedTake (*rig.looper);
}

TEST (LooperImport, HeaderlessDataReadsAsRawFloats)
{
    LooperRig rig;
    // No reader takes this name's data: the bytes are the samples.
    rig.looper->ImportAudio (Provide ("bowed-a3.f32", "bowed.caf"));
    ExpectBowedTake (*rig.looper);
}

TEST (LooperImport, FilesThatCannotBeReadLeaveTheTakeAndStillResetTheSwitches)
{
    LooperRig rig;
    recordTwoBars (rig);
    const std::string outside = juce::File (STRUMVEX_FIXTURES_DIR "/looper/bowed-a3.wav").getFullPathName().toStdString();
    for (const std::string& name : { std::string ("Audio/none.wav"), outside, std::string ("../bowed.wav") })
    {
        rig.set (L::kPlay, 0.0f);
        rig.set (L::kRecord, 1.0f);
        rig.set (L::kPlayInputA, 0.7f);
        rig.looper->ImportAudio (name);
        EXPECT_EQ (rig.looper->GetNoteCount(), 3) << name;
        EXPECT_EQ (rig.looper->GetLength(), 1378) << name;
        ExpectImportedParameters (rig);
    }
}

TEST (LooperImport, HostileFilesImportTheirSamplesOrAreRefusedWithTheReasonShown)
{
    constexpr double kImportDeadlineSeconds = 1.0;
    const struct
    {
        const char* name;
        std::string bytes;
        const char* reason; // empty: imported
    } cases[] = {
        { "rf64 with a LIST chunk past the end", Rf64WithListPastTheEnd(), "" },
        { "rf64 with deeply nested iXML", Rf64WithNestedIxml(), "" },
        { "rf64 with 1 MB of labels", Rf64WithLabels (1 << 20), "" },
        { "wav at 2147483647 Hz", PlainWav (4000, 2147483647u), "sample rate of 2147483647 Hz" },
        { "12-bit wav", PlainWav (4000, 44100, 12), "12 bits wide" },
        { "12-bit aiff", Aiff (4000, 12), "12 bits wide" },
    };
    for (const auto& c : cases)
    {
        LooperRig rig;
        recordTwoBars (rig);
        const juce::File target = juce::File (GetAppDataFolder ("Audio")).getChildFile ("crafted.wav");
        target.replaceWithData (c.bytes.data(), c.bytes.size());
        // 1: a take of its 500 samples (two tracked blocks); 2: the take kept and the reason shown.
        const int outcome = FinishesWithin (kImportDeadlineSeconds, [&] {
            rig.looper->ImportAudio ("Audio/crafted.wav");
            const auto lines = readLogLines (rig.host.api);
            const auto message = lines.empty() ? std::string() : lines.back();
            if (*c.reason == '\0')
                return message.empty() && rig.looper->GetLength() == 4 ? 1 : 0;
            return message.rfind ("Cannot import Audio/crafted.wav: ", 0) == 0 && message.find (c.reason) != std::string::npos
                           && rig.looper->GetNoteCount() == 3 && rig.looper->GetLength() == 1378
                       ? 2
                       : 0;
        });
        EXPECT_EQ (outcome, *c.reason == '\0' ? 1 : 2) << c.name;
    }
}
} // namespace strumvex::test
