/*
 * Checks how a retuning module moves incoming voices to new pitches, either by equal steps with an
 * offset per degree or by a table built from imported scale and mapping files. Most tests build a
 * module from settings text or import a file, send a frame through ProcessFrame and compare note
 * and pitch of the voices that come out. Others save and reload the state, or draw the face with a
 * made-up mouse and look at the host's modulation row. The module writes and reads that row
 * through the fake host, so a value set by hand has to be published before pitches are asked for.
 */
#include "modules/machines/RetuningModule.h"

#include "modules/common/FactoryCreation.h"
#include "modules/common/MachineTestKit.h"
#include "modules/machines/MachineProcessors.h"
#include "settings/ResourceSpec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace strumvex::test
{
namespace
{
const std::string kRetuningFixtures = std::string (STRUMVEX_FIXTURES_DIR) + "/tunings/";

// Read in binary mode so that line endings and the bytes of deliberately broken fixtures arrive
// unchanged. A file that can't be opened gives an empty string, not an error.
std::string fixtureText (const std::string& name)
{
    std::ifstream file (kRetuningFixtures + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The members depend on their order: retuning is initialised by make(), which uses host, so host
// has to be declared first. Destruction runs the other way round, and the module goes before the
// host it refers to.
struct RetuningFixture : ::testing::Test
{
    std::unique_ptr<RetuningModule> make (const std::string& settings = {})
    {
        LoadData load;
        // Declared outside the if because load.settings only borrows the tree, which has to live
        // until the constructor has read it. With empty settings the pointer keeps its default and
        // the module starts fresh.
        std::unique_ptr<TextTreeNode> tree;
        if (! settings.empty())
        {
            tree = parseSlotSettings (settings);
            load.settings = tree.get();
        }
        auto module = std::make_unique<RetuningModule> (host.api, load);
        // The constructor may have set values in the row; publishing makes them current before a
        // test processes its first frame.
        host.publishRows();
        return module;
    }

    // A copy of a tuning fixture under another name in a folder outside the data folder (a user's pick).
    std::string picked (const std::string& fixture, const std::string& name)
    {
        return elsewhere.write (name, fixtureText (fixture)).getFullPathName().toStdString();
    }
    std::string import (const std::string& path) { return retuning->LoadResource (path.c_str()); }

    OstinelFrame& run (OstinelFrame& in) { return *retuning->ProcessFrame (&in); }

    MachineHost host;
    TempFolder elsewhere;
    std::unique_ptr<RetuningModule> retuning = make();
};

// Writes a pc line only for the degrees listed, since a degree without a line loads as off. The
// value 0.50 is the middle of the range and means no offset.
std::string stateOf (int n, int center, std::initializer_list<int> degrees)
{
    std::string text = "notesInScale : " + std::to_string (n) + "\nkeyCenter : " + std::to_string (center) + "\n";
    for (const int d : degrees)
        text += "pc" + std::to_string (d) + " : 0.50\n";
    return text;
}

TEST_F (RetuningFixture, TwelveEqualStepsLeaveEveryPitchAsPlayed)
{
    // With twelve steps to the octave the centre must not matter, so it is tried below, at and
    // above the first key played.
    for (const int center : { 28, 40, 61 })
    {
        SCOPED_TRACE (center);
        retuning = make (stateOf (12, center, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
        OstinelFrame in;
        addVoice (in, 7, 40);
        addVoice (in, 8, 47, 100.0f, 2, 47.3f);
        const OstinelFrame& out = run (in);
        ASSERT_EQ (out.numVoices, 2);
        EXPECT_EQ (out.voices[0].note, 40);
        EXPECT_FLOAT_EQ (out.voices[0].GetPitch(), 40.0f);
        EXPECT_EQ (out.voices[1].note, 47);
        EXPECT_NEAR (out.voices[1].GetPitch(), 47.3f, 1e-4f);
        // The module sends out voices under ids of its own, so a result can't be looked up by the
        // incoming id.
        EXPECT_NE (out.voices[0].id, 7);
        EXPECT_NE (out.voices[1].id, 8);
    }
}

TEST_F (RetuningFixture, NineteenStepsDivideTheOctaveEvenly)
{
    retuning->SetNotesInScale (19);
    host.publishRows();
    // A step is 12/19 of a semitone counted from key 40. Key 59 is 19 steps up, a full octave,
    // giving 52; key 21 is 19 steps down, giving 28; key 45 is 5 steps up, about 43.16, which is
    // reported as note 43.
    const struct
    {
        int key;
        int note;
        float pitch;
    } cases[] = { { 40, 40, 40.0f }, { 59, 52, 52.0f }, { 41, 41, 40.0f + 12.0f / 19.0f }, { 21, 28, 28.0f }, { 45, 43, 40.0f + 60.0f / 19.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_NEAR (retuning->RetunePitch ((float) c.key), c.pitch, 1e-4f);
        OstinelFrame in;
        addVoice (in, 7, c.key);
        const OstinelFrame& out = run (in);
        ASSERT_EQ (out.numVoices, 1);
        EXPECT_EQ (out.voices[0].note, c.note);
        EXPECT_NEAR (out.voices[0].GetPitch(), c.pitch, 1e-4f);
        // Ends this key's voice and lets the module see a frame without it, so the next case
        // starts with a single new voice under the same id.
        releaseVoice (in, 7);
        run (in);
    }
    // A degree's offset moves its keys by up to one step; a pitch between keys blends the two.
    host.drawingRow()[1].SetValue (1.0f);
    host.publishRows();
    EXPECT_NEAR (retuning->RetunePitch (41.0f), 40.0f + 24.0f / 19.0f, 1e-4f);
    // Key 41 now sits one step higher, at 40 + 24/19, which is also where the unshifted key 42
    // lies. Both halves of the blend are therefore equal and the result is the same pitch.
    EXPECT_NEAR (retuning->RetunePitch (41.5f), 0.5f * (40.0f + 24.0f / 19.0f) + 0.5f * (40.0f + 24.0f / 19.0f), 1e-4f);
}

TEST_F (RetuningFixture, DegreesThatAreOffMuteTheirVoices)
{
    retuning = make (stateOf (12, 40, { 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 })); // degree 1 (F) off
    OstinelFrame in;
    addVoice (in, 7, 41);
    EXPECT_EQ (run (in).numVoices, 0);
    // Young enough: bent onto a degree that is on, it gets a voice.
    bendVoice (in, 7, 42.0f);
    const OstinelFrame& bent = run (in);
    ASSERT_EQ (bent.numVoices, 1);
    // The note remains that of the key struck, while the pitch follows the bend.
    EXPECT_EQ (bent.voices[0].note, 41);
    EXPECT_FLOAT_EQ (bent.voices[0].GetPitch(), 42.0f);
    // Back on the muted degree it ends; older than ten frames it never comes back.
    for (int i = 0; i < 10; ++i)
        stepVoices (in);
    bendVoice (in, 7, 41.0f);
    EXPECT_EQ (run (in).numVoices, 0);
    bendVoice (in, 7, 42.0f);
    EXPECT_EQ (run (in).numVoices, 0);
}

TEST_F (RetuningFixture, StateKeepsTheDegreesThatAreOnAndOnlyThose)
{
    // Seventeen of the eighteen degrees are listed; 12 is left out in the middle so that the
    // loader can't simply fill degrees from the front.
    retuning = make (stateOf (18, 45, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17 }));
    EXPECT_EQ (retuning->GetNotesInScale(), 18);
    EXPECT_EQ (retuning->GetKeyCenter(), 45);
    EXPECT_FALSE (retuning->IsDegreeOn (12));
    EXPECT_TRUE (retuning->IsDegreeOn (13));
    const auto [first, again] = saveLoadSave (*retuning, [this] (const LoadData& load) {
        return std::make_unique<RetuningModule> (host.api, load);
    });
    // Being off is stored by leaving the line out, so its absence is the thing to check.
    EXPECT_EQ (first.find ("pc12"), std::string::npos);
    EXPECT_NE (first.find ("pc13 : 0.50"), std::string::npos);
    EXPECT_EQ (again, first);
}

TEST_F (RetuningFixture, StoredSizesOutsideTheDegreesAreHeldWithinThem)
{
    // Sizes are held between 1 and 20: 0 becomes 1, 50 becomes 20, and 7 stays. The key centre of
    // 500 ends up on the last root in the selector.
    for (const auto& [stored, kept] : { std::pair { 0, 1 }, std::pair { 50, 20 }, std::pair { 7, 7 } })
    {
        SCOPED_TRACE (stored);
        retuning = make ("notesInScale : " + std::to_string (stored) + "\nkeyCenter : 500\npc0 : 0.5");
        EXPECT_EQ (retuning->GetNotesInScale(), kept);
        EXPECT_EQ (retuning->GetRootSelector().SelectedIndex(), RetuningModule::kNumRoots - 1);
        // Nothing is expected of the output; the frame only has to get through the pitch
        // calculation with the corrected sizes, including a scale of a single step.
        OstinelFrame in;
        addVoice (in, 7, 40);
        run (in);
    }
}

TEST_F (RetuningFixture, ImportsCombineAScaleAndAMappingWhateverTheCaseOfTheirNames)
{
    EXPECT_EQ (import (picked ("just12.scl", "x.SCL")), "");
    EXPECT_TRUE (retuning->GetMicrotonal().IsTuningLoaded());
    EXPECT_EQ (retuning->GetMicrotonal().GetSclLabel(), "x.SCL");
    EXPECT_EQ (import (picked ("unmapped-key.kbm", "y.kbm")), "");
    EXPECT_EQ (retuning->GetMicrotonal().GetKbmLabel(), "y.kbm");

    // Both files are read and combined directly with the tuning functions, so the equality shows
    // that the second import was added to the first and did not replace it.
    const auto expected = Tunings::BuildTuningTable (Tunings::ReadSclFile (kRetuningFixtures + "just12.scl"),
                                                     Tunings::ReadKbmFile (kRetuningFixtures + "unmapped-key.kbm"));
    EXPECT_EQ (retuning->GetMicrotonal().GetTable()->frequencyRatios, expected.frequencyRatios);

    // The content is a good mapping, but the name decides: another extension is refused, and so is
    // a name that is just the letters kbm without a dot.
    EXPECT_EQ (import (picked ("linear.kbm", "z.txt")), "Wrong file format");
    EXPECT_EQ (import (picked ("linear.kbm", "kbm")), "Wrong file format");
    EXPECT_EQ (retuning->GetMicrotonal().GetKbmLabel(), "y.kbm");
}

TEST_F (RetuningFixture, AFailedImportKeepsTheTuningInForce)
{
    EXPECT_EQ (import (picked ("empty-count.scl", "bad.scl")), "Error loading tuning file");
    EXPECT_FALSE (retuning->GetMicrotonal().IsTuningLoaded());

    EXPECT_EQ (import (picked ("unmapped-key.kbm", "y.kbm")), "");
    // Kept so that later checks can compare the table itself: an equal but newly built one would
    // also count as a change.
    const auto table = retuning->GetMicrotonal().GetTable();
    for (const char* fixture : { "empty-count.scl", "binary.scl", "empty.scl", "huge-count.scl" })
    {
        SCOPED_TRACE (fixture);
        EXPECT_EQ (import (picked (fixture, "bad.scl")), "Error loading tuning file");
        EXPECT_EQ (retuning->GetMicrotonal().GetTable(), table);
        // Only a mapping has been imported, so these twelve tones are the default scale, which a
        // file that can't be read leaves alone.
        EXPECT_EQ (retuning->GetMicrotonal().GetScale().tones.size(), 12u);
    }
    // Read but not buildable: the scale is taken, the table stays.
    EXPECT_EQ (import (picked ("huge-tone.scl", "huge.scl")), "Error loading tuning file");
    EXPECT_EQ (retuning->GetMicrotonal().GetTable(), table);
    // Scale and table can differ after this kind of failure: the one-tone scale is already stored
    // while voices are still tuned by the previous table.
    EXPECT_EQ (retuning->GetMicrotonal().GetScale().tones.size(), 1u);
    EXPECT_EQ (import (picked ("remark.kbm", "bad.kbm")), "Error loading tuning file");
    EXPECT_EQ (retuning->GetMicrotonal().GetTable(), table);
}

TEST_F (RetuningFixture, MicrotonalModeMovesEachVoiceToItsKeysFrequency)
{
    // A mapping alone is enough to switch to table tuning; the scale is then the default one.
    EXPECT_EQ (import (picked ("unmapped-key.kbm", "y.kbm")), "");
    OstinelFrame in;
    addVoice (in, 7, 59, 100.0f, 1, 59.3f);
    addVoice (in, 8, 60); // unmapped: the reference (220 Hz) an octave down, 110 Hz
    const OstinelFrame& out = run (in);
    ASSERT_EQ (out.numVoices, 2);
    EXPECT_EQ (out.voices[0].note, 59);
    EXPECT_NEAR (out.voices[0].GetPitch(), 59.0f, 1e-4f); // the nearest key's pitch: no bend between keys
    // 110 Hz is two octaves below 440 Hz, which is pitch 69, so the voice lands on 69 - 24 = 45.
    EXPECT_EQ (out.voices[1].note, 45);
    EXPECT_NEAR (out.voices[1].GetPitch(), 45.0f, 1e-4f);
}

TEST_F (RetuningFixture, MicrotonalStateRestoresTheSameTable)
{
    // A scale whose first tone is negative, to see that the sign survives being saved.
    const std::string low = elsewhere.write ("low.scl", "! a tone below the root\nlow\n3\n-50.0\n700.0\n2/1\n")
                                .getFullPathName()
                                .toStdString();
    const struct
    {
        std::string scale, mapping;
        const char* savedLine;
    } cases[] = {
        { picked ("just12.scl", "x.scl"), picked ("unmapped-key.kbm", "y.kbm"), "key 3 : _\n" },
        { low, picked ("linear.kbm", "linear.kbm"), "cents 1 : -50.00\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        // A fresh module for each case, since an import adds to what is there and the first case's
        // files would otherwise carry over.
        retuning = make();
        ASSERT_EQ (import (c.scale), "");
        ASSERT_EQ (import (c.mapping), "");
        const auto [first, again] = saveLoadSave (*retuning, [this] (const LoadData& load) {
            return std::make_unique<RetuningModule> (host.api, load);
        });
        EXPECT_NE (first.find (c.savedLine), std::string::npos) << first;
        EXPECT_EQ (again, first);

        // The restored module reads its settings from this tree, so the tree has to stay alive
        // through the constructor below.
        const auto tree = parseSlotSettings (first);
        LoadData load;
        load.settings = tree.get();
        RetuningModule restored (host.api, load);
        const auto a = retuning->GetMicrotonal().GetTable();
        const auto b = restored.GetMicrotonal().GetTable();
        EXPECT_EQ (restored.GetMicrotonal().GetScale().tones.size(), retuning->GetMicrotonal().GetScale().tones.size());
        // Compared as ratios with some room, because cents are saved with two decimals. Rounding
        // by 0.005 cent shifts a ratio by about 3e-6, which is below the 1e-5 allowed.
        for (int key = 0; key < 128; ++key)
            ASSERT_NEAR (b->RatioOf (key) / a->RatioOf (key), 1.0, 1e-5) << key;
    }
}

TEST_F (RetuningFixture, AStoredTuningThatCannotBeBuiltKeepsTheDefaultTable)
{
    // Key 60 is both the middle key and the reference, so it falls on entry 0 of the mapping,
    // which is unmapped. That leaves the table without a reference pitch to start from.
    const std::string stored = "cents 1 : 1200.00\nkey count : 2\nkey 0 : _\nkey 1 : 1\nmiddle key : 60\ntuning constant : 60\n";
    std::unique_ptr<RetuningModule> module;
    EXPECT_NO_THROW (module = make (stored));
    const auto defaults = Tunings::BuildTuningTable (Tunings::EqualTemperament12(), Tunings::KeyMapping());
    EXPECT_EQ (module->GetMicrotonal().GetTable()->frequencyRatios, defaults.frequencyRatios);
    // The mapping that failed is still written out, so saving the patch again doesn't lose what it
    // held.
    EXPECT_NE (savedText (*module).find ("key 0 : _\nkey 1 : 1\n"), std::string::npos);

    // A stored key count is capped before it sizes the mapping, here from 5000 down to the limit.
    auto huge = make ("cents 1 : 1200\nkey count : 5000\n");
    EXPECT_EQ (huge->GetMicrotonal().GetMapping().mapSize, MicrotonalModule::kMaxStoredKeys);
}

TEST_F (RetuningFixture, AFileNamedInPatchTextMustLieInTheDataFolder)
{
    const juce::File inside = host.host.data.folder.write ("tunings/y.kbm", fixtureText ("unmapped-key.kbm"));
    auto fromData = make ("file : \"" + inside.getFullPathName().toStdString() + "\"");
    EXPECT_TRUE (fromData->GetMicrotonal().IsTuningLoaded());
    auto relative = make ("file : \"tunings/y.kbm\"");
    EXPECT_TRUE (relative->GetMicrotonal().IsTuningLoaded());

    const std::string outside = picked ("unmapped-key.kbm", "y.kbm");
    // One path is absolute and lies elsewhere; the other looks relative but climbs from tunings to
    // the data folder and on to its parent. Either way the module is still built, just without a
    // tuning.
    for (const std::string& path : { outside, std::string ("tunings/../../y.kbm") })
    {
        SCOPED_TRACE (path);
        auto refused = make ("file : \"" + path + "\"");
        EXPECT_FALSE (refused->GetMicrotonal().IsTuningLoaded());
    }
    // The same file picked by the user is taken.
    EXPECT_EQ (import (outside), "");
}

TEST_F (RetuningFixture, ATuningResourceArrivesAsAFileToImport)
{
    const juce::File inside = host.host.data.folder.write ("tunings/just.scl", fixtureText ("just12.scl"));
    // The spec owns the settings tree that load borrows below, so it has to outlive the module's
    // construction.
    const auto spec = ParseResourceSpec ("Tuning:" + inside.getFullPathName().toStdString());
    ASSERT_NE (spec.settings, nullptr);
    LoadData load;
    load.settings = spec.settings.get();
    RetuningModule module (host.api, load);
    EXPECT_TRUE (module.GetMicrotonal().IsTuningLoaded());
    EXPECT_EQ (module.GetMicrotonal().GetSclLabel(), "just.scl");
}

TEST_F (RetuningFixture, TheImportButtonAsksForATuningFileForItsOwnSlot)
{
    Sprite face = Sprite::Sub (host.api.GetWindowSprite(), 0.0f, 0.0f, 0.5f, 0.5f);
    Sprite button = face.SliceY (0.84f, 0.1f);
    // The pointer is put in the middle of the button, in window coordinates, because the button
    // sprite is cut from a part of the window.
    MouseState mouse;
    mouse.mx = (int) (button.x + button.ww / 2);
    mouse.my = (int) (button.y + button.hh / 2);
    mouse.clicks = 1;
    retuning->GetMicrotonal().DrawImportButton (button, mouse);
    ASSERT_EQ (host.host.services.commands.size(), 1u);
    EXPECT_EQ (host.host.services.commands[0].type, 8);
    // The request carries the id of the host that asked, which ties the file chosen later to this
    // slot.
    EXPECT_EQ (host.host.services.commands[0].host, host.hostId);
    EXPECT_EQ (host.host.services.commands[0].argument, "*.scl,*.kbm");
}

TEST_F (RetuningFixture, DraggingADotSetsItsOffsetOrSwitchesItOff)
{
    struct Case
    {
        float x, y;
        float value, mark;
    };
    // Degree 3 of 12 sits at 3 o'clock; one step is 30 degrees of the ring.
    const Case cases[] = {
        { 1.0f, 0.5f, 0.5f, 1.0f },              // on its base position
        { 0.5f, 1.0f, 1.0f, 1.0f },              // three steps clockwise
        { 0.5f, 0.0f, 0.0f, 1.0f },              // three steps anticlockwise
        { 0.9829629f, 0.6294095f, 0.75f, 1.0f }, // half a step clockwise
        { 0.55f, 0.5f, 0.5f, 0.0f },             // dropped near the centre
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.x << "," << c.y);
        // Neither start value is a possible result, so a case that left one of the outputs
        // unwritten would fail.
        float value = -1.0f, mark = -1.0f;
        RetuningModule::DragDegree (3, 12, c.x, c.y, value, mark);
        EXPECT_NEAR (value, c.value, 1e-4f);
        EXPECT_EQ (mark, c.mark);
    }
}

TEST_F (RetuningFixture, ADraggedDotFollowsThePointerUntilReleased)
{
    // The ring as the face places it; degree 0 of 12 sits at 12 o'clock on its rim.
    const Sprite face (300, 400);
    // Has to match the slice the face uses for its ring, or the press below would miss the dot.
    // Here it is a square of 208 pixels.
    const Sprite ring = face.SliceY (0.28f, 0.52f).FitAspect (1.0f);
    host.host.api.GetRenderModulations (40)[3].SetValue (0.5f);
    host.api.Connect (40, 3, host.hostId, 0); // a cable (holding the dot at its place) that the drag takes away
    MouseState mouse;
    mouse.mx = (int) (ring.x + 0.5f * ring.ww);
    mouse.my = (int) (ring.y + 0.01f * ring.hh);
    mouse.pressed = 1;
    mouse.justPressed = 1;
    retuning->Draw (face, mouse, nullptr);
    // The cable goes at the press itself, before any movement, so that it can't hold the dot
    // against the drag.
    EXPECT_EQ (host.drawingRow()[0].kind, ModulationDesc::ZERO);

    const struct
    {
        float x, y;
        float value;
        bool on;
    } steps[] = { { 1.0f, 0.5f, 1.0f, true }, { 0.0f, 0.5f, 0.0f, true }, { 0.6294f, 0.017f, 0.75f, true }, { 0.5f, 0.55f, 1.0f, false } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << step.x << "," << step.y);
        mouse.justPressed = 0;
        mouse.dragging = 1;
        // The press position in mx and my stays fixed, and dx and dy are the whole distance from
        // it, not the movement since the last frame.
        mouse.dx = (int) (ring.x + step.x * ring.ww) - mouse.mx;
        mouse.dy = (int) (ring.y + step.y * ring.hh) - mouse.my;
        retuning->Draw (face, mouse, nullptr);
        // The pointer is cut to whole pixels: one pixel at a radius of 104 is about 0.55 degrees,
        // or 0.009 in value, hence the wide tolerance.
        EXPECT_NEAR (host.drawingRow()[0].Value(), step.value, 0.02);
        EXPECT_EQ (retuning->IsDegreeOn (0), step.on);
    }
    // Released: a later press elsewhere moves nothing.
    mouse = MouseState();
    // A frame with no button down is what ends the drag; without it the next press would still
    // count as part of it.
    retuning->Draw (face, mouse, nullptr);
    mouse.mx = (int) (ring.x + 0.95f * ring.ww);
    mouse.my = (int) (ring.y + 0.5f * ring.hh);
    mouse.pressed = 1;
    retuning->Draw (face, mouse, nullptr);
    // The last step switched the degree off, and the new press lies out on the rim. A drag still
    // in force would have switched it on again.
    EXPECT_FALSE (retuning->IsDegreeOn (0));
}

TEST_F (RetuningFixture, TheFactoryMakesItUnderBothNames)
{
    RegisterMachineProcessors();
    FactoryRig factory;
    for (const char* name : { "Temperament", "Retuning" })
    {
        auto processor = factory.create (host, name);
        EXPECT_NE (FactoryRig::moduleOf<RetuningModule> (processor.get()), nullptr) << name << factory.error;
    }
}
} // namespace
} // namespace strumvex::test
