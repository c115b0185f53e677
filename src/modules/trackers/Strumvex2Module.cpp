/*
 * Turns direct guitar, bass or bowed input into voices, 256 mono samples at a time, and draws the
 * module's face. Process packs the wanted model and tuning into one word; ProcessBlock256, on the
 * analysis thread, first has rebuildIfWanted replace the recognisers when that word or the rate
 * has changed. A block then passes through the gain, the spectrum stage where the mode uses it,
 * the primary recogniser, an optional secondary giving a pitch hint, and the highway stage.
 * PrepareWorker must supply a rate before any block is analysed.
 */
#include "modules/trackers/Strumvex2Module.h"

#include "modules/framework/api/LoadData.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/trackers/DFTModule.h"
#include "modules/trackers/HighwayTrackerModule.h"
#include "modules/trackers/TrackerFaceParts.h"
#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "recognition/GuitarRecognitionProcessor7.h"
#include "recognition/NoteHypothesis.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace strumvex
{
namespace
{

// Byte 0 holds the mode code and bytes 1 to 6 the string notes, so a single atomic word carries a
// whole configuration and one comparison detects a change. Code 3 with notes 40, 45, 50, 55, 59
// and 64 packs to 0x00403B37322D2803.
uint64_t packConfiguration (int code, const std::array<uint8_t, 6>& notes)
{
    uint64_t packed = (uint64_t) (uint8_t) code;
    for (size_t s = 0; s < notes.size(); ++s)
        packed |= (uint64_t) notes[s] << (8 * (s + 1));
    return packed;
}

int codeOf (uint64_t packed) { return (int) (packed & 0xff); }

StringTuning tuningOf (uint64_t packed)
{
    // Reverses the shifts of packConfiguration: string s starts at bit 8 * (s + 1), so string 0 in
    // that example is 0x28, or 40.
    uint8_t notes[6];
    for (int s = 0; s < 6; ++s)
        notes[s] = (uint8_t) (packed >> (8 * (s + 1)));
    return StringTuning (notes[0], notes[1], notes[2], notes[3], notes[4], notes[5]);
}

} // namespace

//==============================================================================
struct Strumvex2Module::Stages
{
    // The secondary exists only in the expressive build for guitar or bass. It is constructed with
    // the primary's transform, and since members are destroyed in reverse order it goes before the
    // primary does.
    std::unique_ptr<RecognitionProcessor> primary;
    std::unique_ptr<RecognitionProcessor> secondary;
    GuitarRecognitionProcessor7* polyphonic = nullptr; // the primary, when it is the polyphonic recogniser
};

//==============================================================================
std::string Strumvex2Module::PolyphonySelector::GetItemName (int i)
{
    switch (i)
    {
        case 0: return "Monophonic";
        case 1: return "No Bends";
        case 2: return "Expressive";
        case 3: return "Experimental";
        default: return "-";
    }
}

void Strumvex2Module::PolyphonySelector::DoAction (int index)
{
    ModuleAPI& api = module.API();
    const PluginHostID host = api.GetHost();
    // A cable into the model becomes a plain value first.
    api.Disconnect (host, kModel, ModulationDesc::ZERO);
    // The position is stored as a fraction of the last index. With three entries, index 1 becomes
    // 0.5, which ModeIndex turns back into 1.
    if (ModulationDesc* row = api.GetRenderModulations (host))
        row[kModel].SetValue (std::clamp ((float) index / (float) (GetNumItems() - 1), 0.0f, 1.0f));
}

int Strumvex2Module::PolyphonySelector::SelectedIndex()
{
    return ModeIndex (module.renderValue (kModel, 1.0f));
}

void Strumvex2Module::StringTuningSelector::DoAction (int index)
{
    // Entry 0 is note 36 and entry 35 is note 71. The note goes to stringNotes, which
    // noteWantedConfiguration packs, and to the API, from which SelectedIndex and PrepareWorker
    // read it back.
    module.SetStringNote (0, 36 + index);
    module.API().SetStringTuning (0, 36 + index);
}

int Strumvex2Module::StringTuningSelector::SelectedIndex()
{
    // Notes outside the wheel's range show as its nearest end. Note 40 gives entry 4, which
    // LowestStringName calls E2.
    const int n = module.API().GetStringTuning (0);
    // clang-format off
    return n < 36 ? 0 : n >= 72 ? 35 : n - 36;
    // clang-format on
}

//==============================================================================
namespace
{
// The worker thread is named after the instrument it tracks.
const char* trackerWorkerName (int instrumentType)
{
    switch (instrumentType)
    {
        case Strumvex2Module::kBass: return "bass tracker";
        case Strumvex2Module::kBowed: return "bowed tracker";
        default: return "guitar tracker";
    }
}
} // namespace

Strumvex2Module::Strumvex2Module (ModuleAPI& moduleApi, DedicatedInputSource& engine, int type, bool threaded,
                                  const LoadData& state)
    : DirectInputThreadedOstinelModule (moduleApi, engine, kindThreadedTracker, 1, threaded, trackerWorkerName (type)),
      instrumentType (type)
{
    // Reserved here so that the analysis thread can fill in up to 128 controllers without growing
    // a buffer.
    primaryFrame.controllers.reserve (128);
    publishedFrame.controllers.reserve (128);
    secondaryFrame.controllers.reserve (128);
    scratchFrame.controllers.reserve (128);

    captionTexture = api->CreateTexture (1);
    overlayTexture = api->CreateTexture (1);
    tuningTexture = api->CreateTexture (1);

    const PluginHostID host = api->GetHost();
    api->SetModuleLabel (host, kInputGain,
                         "Before boosting the input gain, make sure your audio interface gain is set for a clean and dynamic input.");
    api->SetModuleLabel (host, kGate,
                         "Notes will trigger when the indicator is above the gate. Set low for low latency and high responsiveness");
    api->SetModuleLabel (host, kNoiseFloor,
                         "Set input gain first. Then set to the indicator position when your guitar is silent. A good preamp "
                         "should achive high dynamic range and a low noise floor");
    api->SetInstrumentKind (instrumentType);

    if (modulations != nullptr)
    {
        modulations[kModel].SetValue (1.0f);
        // The API's gain runs from 0 to 20 and the knob from 0 to 1: a gain of 10 becomes 0.5, and
        // ProcessBlock256 multiplies by 20 again.
        modulations[kInputGain].SetValue (std::clamp (api->GetInputGain(), 0.0f, 20.0f) / 20.0f);
        modulations[kGate].SetValue (std::clamp (api->GetGate(), 0.0f, 1.0f));
        modulations[kNoiseFloor].SetValue (1.0f);
    }
    // Copies the values just set into the members the analysis reads, so they hold before the
    // first block arrives.
    mirrorParameters();
    drawCaption();
    // The spectrum stage comes first because the highway stage keeps working from a pointer to it.
    // Both outlive changes of model; rebuildIfWanted replaces only the recognisers.
    dft = std::make_unique<DFTModule> (*api);
    highway = std::make_unique<HighwayTrackerModule> (*api, dft.get(), 6);
    api->SetParameterType (host, kModel, 3);

    // Text settings win: Load succeeds whenever they are present, so the binary state is read only
    // in their absence.
    if (state.settings != nullptr && Load (state))
        return;
    if (state.state != nullptr)
        LoadBinary (state.state->begin, (size_t) (state.state->end - state.state->begin));
}

Strumvex2Module::~Strumvex2Module()
{
    // The analysis must end before the stages it uses go.
    Stop();
}

//==============================================================================
int Strumvex2Module::ModeIndex (double v)
{
    // Rounds to the nearest half: 0 gives mode 0, 0.5 gives 1 and 1 gives 2. The changeovers lie
    // at 0.25 and 0.75, which themselves belong to the higher mode.
    return (int) std::floor (2.0 * v + 0.5);
}

int Strumvex2Module::PolyphonyCodeOf (double v)
{
    const int m = ModeIndex (v);
    // The codes for modes 0 to 2 are one higher than the mode; a mode outside that range is
    // treated as expressive.
    return m >= 0 && m <= 2 ? m + 1 : codeExpressive;
}

std::array<uint8_t, 6> Strumvex2Module::NormaliseStringNotes (std::array<int, 6> notes)
{
    // Sorts the notes, raises the lowest to at least 36 and keeps each string at least two
    // semitones above the one before. 30, 31, 50, 55, 59, 64 becomes 36, 38, 50, 55, 59, 64.
    // Duplicates are spread apart the same way, until the clamp at 127 stops them.
    std::sort (notes.begin(), notes.end());
    std::array<uint8_t, 6> result {};
    int previous = 0;
    for (size_t s = 0; s < notes.size(); ++s)
    {
        const int note = s == 0 ? std::max (notes[s], 36) : std::max (notes[s], previous + 2);
        result[s] = (uint8_t) std::clamp (note, 0, 127);
        previous = note;
    }
    return result;
}

std::string Strumvex2Module::LowestStringName (int index)
{
    static const char* const names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    if (index < 0 || index >= 36)
        return "-";
    // Index 0 is C2 and the octave rises every 12 entries, so 35 is B4.
    return std::string (names[index % 12]) + std::to_string (2 + index / 12);
}

void Strumvex2Module::SetStringNote (int string, int note)
{
    if (string >= 0 && string < 6)
        stringNotes[(size_t) string].store (note);
}

int Strumvex2Module::GetStringNote (int string) const
{
    return string >= 0 && string < 6 ? stringNotes[(size_t) string].load() : 0;
}

StringTuning Strumvex2Module::GetTuning() const
{
    // Takes the same route of normalising and packing as the analysis does, so the face sees the
    // tuning in the form the recognisers are built with. The code of 0 is a filler that tuningOf
    // ignores.
    std::array<int, 6> notes {};
    for (size_t s = 0; s < notes.size(); ++s)
        notes[s] = stringNotes[s].load();
    return tuningOf (packConfiguration (0, NormaliseStringNotes (notes)));
}

float Strumvex2Module::renderValue (int index, float fallback) const
{
    // Reads the interface's copy of the parameters; processValue reads the separate copy used
    // while processing. Either array may be null, in which case the caller's fallback applies.
    return modulations != nullptr ? (float) modulations[index].Value() : fallback;
}

double Strumvex2Module::processValue (int index, double fallback) const
{
    return processing != nullptr ? processing[index].Value() : fallback;
}

void Strumvex2Module::mirrorParameters()
{
    // The fallbacks of 0, 0 and 1 match the gain, gate and floor that a module without parameters
    // should run with.
    gainValue.store (renderValue (kInputGain, 0.0f));
    gateValue.store (renderValue (kGate, 0.0f));
    floorValue.store (renderValue (kNoiseFloor, 1.0f));
}

//==============================================================================
bool Strumvex2Module::Save (ByteBuffer& text, FileTree*)
{
    // The model follows parameter 1, also before the first rebuild.
    const int code = PolyphonyCodeOf (renderValue (kModel, 1.0f));
    // clang-format off
    text.WriteKeyText ("model : ", code == codeNoBends ? "SV20" : code == codeExpressive ? "SV30" : "Monophonic", true);
    // clang-format on
    // A knob fed by a cable (from a MIDI Control row, say) keeps its cable; a plain gate is the
    // instrument's gate, and a plain gain or floor is not part of the module's state.
    if (isCabled (kGate))
        SaveParameter (text, "gate", kGate);
    else
        text.WriteKeyFloat ("gate : ", api->GetGate(), true);
    if (isCabled (kInputGain))
        SaveParameter (text, "gain", kInputGain);
    if (isCabled (kNoiseFloor))
        SaveParameter (text, "floor", kNoiseFloor);
    return true;
}

bool Strumvex2Module::isCabled (int index)
{
    // The source must still be found as well as named: a reference to a source that no longer
    // exists counts as a plain value, and Save then writes it as one.
    return modulations != nullptr && modulations[index].kind == ModulationDesc::SOURCED
           && api->FindModulationSource (modulations[index]).host >= 0;
}

bool Strumvex2Module::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    const TextTreeNode& settings = *data.settings;
    float model = 1.0f;
    // The mode can be given by polyphony and bends or by a model name. A recognised name overrides
    // the other two, while an unknown or absent one leaves their result: polyphony 1 with model
    // SV30 loads as expressive.
    const bool single = settings.GetChildInt ("polyphony", 0) == 1;
    if (single)
        model = 0.0f;
    else if (settings.GetChildText ("bends", true) == "no")
        model = 0.5f;
    const std::string name = settings.GetChildText ("model", true);
    if (name == "SV20")
        model = 0.5f;
    else if (name == "SV30")
        model = 1.0f;
    else if (name == "Monophonic")
        model = 0.0f;
    if (modulations != nullptr)
        modulations[kModel].SetValue (model);

    for (const auto& child : settings.children)
    {
        const bool cable = child->value == "Cable";
        if (cable && (child->key == "gate" || child->key == "gain" || child->key == "floor"))
        {
            // clang-format off
            const int knob = child->key == "gate" ? kGate : child->key == "gain" ? kInputGain : kNoiseFloor;
            // clang-format on
            LoadParameter (*child, knob, ModulationDesc());
            continue;
        }
        // Only a plain gate is taken from the text; a plain gain or floor is passed over, matching
        // what Save writes.
        if (child->key != "gate")
            continue;
        // A gate entry without exactly one child counts as 0. The value goes to the API as well as
        // the knob, because Save reads a plain gate from the API.
        const float gate = child->children.size() == 1 ? SettingFromText (child->children.front()->GetText (true)) : 0.0f;
        api->SetGate (gate);
        if (modulations != nullptr)
            modulations[kGate].SetValue (gate);
    }
    mirrorParameters();
    return true;
}

//==============================================================================
void Strumvex2Module::noteWantedConfiguration()
{
    // The six notes are separate atomics and may change while being read, but the analysis thread
    // sees only the finished word, sorted and spaced, stored in one step together with the mode.
    std::array<int, 6> notes {};
    for (size_t s = 0; s < notes.size(); ++s)
        notes[s] = stringNotes[s].load();
    const int code = PolyphonyCodeOf (processValue (kModel, 1.0));
    wanted.store (packConfiguration (code, NormaliseStringNotes (notes)));
}

bool Strumvex2Module::MirrorBlockParameters (BlockParameters& values)
{
    if (processing == nullptr)
        return false;
    // The order gain, gate, floor is shared with ApplyBlockParameters, which picks the values out
    // by position.
    values = { (float) processing[kInputGain].Value(), (float) processing[kGate].Value(), (float) processing[kNoiseFloor].Value() };
    return true;
}

void Strumvex2Module::ApplyBlockParameters (const BlockParameters& values)
{
    gainValue.store (values[0]);
    gateValue.store (values[1]);
    floorValue.store (values[2]);
}

OstinelFrame* Strumvex2Module::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    // A dedicated device's thread analyses as the samples come: the values go straight to it.
    if (BlockParameters values {}; GetFeed() == Feed::dedicatedDevice && MirrorBlockParameters (values))
        ApplyBlockParameters (values);
    // Noted before the base class takes the block, so that analysis started for this block already
    // finds the current model and tuning.
    noteWantedConfiguration();
    return DirectInputThreadedOstinelModule::Process (bus, frame, chainStatus);
}

void Strumvex2Module::PrepareWorker (int rate)
{
    // The counter is odd while the rate and configuration are being changed and even once they
    // agree. Going from 4 to 5 to 6, for example, tells rebuildIfWanted to ignore what it read in
    // between.
    preparing.fetch_add (1);
    wantedRate.store (rate);
    api->SetTrackingRange (38, 102);
    // The lowest string is the one note taken from the API here, and it must be stored before
    // noteWantedConfiguration packs the strings.
    stringNotes[0].store (api->GetStringTuning (0));
    noteWantedConfiguration();
    preparing.fetch_add (1);
}

void Strumvex2Module::rebuildIfWanted()
{
    // Reads the rate and configuration as a pair: an odd count means a change is under way, and a
    // count that differs afterwards means one came between the two reads. Either way the present
    // stages stay in use and a later block tries again, so the analysis never waits.
    const uint32_t sequence = preparing.load();
    if ((sequence & 1) != 0)
        return; // the next block builds from the whole change
    const uint64_t configuration = wanted.load();
    const int rate = wantedRate.load();
    // The usual way out, since a block rarely brings a change. Without it the recognisers would be
    // rebuilt for each block and lose the notes they are following.
    if (stages != nullptr && configuration == builtConfiguration && rate == builtRate)
        return;
    if (preparing.load() != sequence)
        return;

    const int code = codeOf (configuration);
    const StringTuning tuning = tuningOf (configuration);
    // The new set is put together on the side and swapped in whole, so stages never holds a
    // half-built one. An instrument that is neither guitar, bass nor bowed gets no primary, and
    // ProcessBlock256 then returns no frame.
    auto next = std::make_unique<Stages>();
    const bool guitarOrBass = instrumentType == kGuitar || instrumentType == kBass;
    if (guitarOrBass && code == codeMonophonic)
    {
        auto primary = std::make_unique<GuitarMonoRecognitionProcessor> (instrumentType, (double) rate);
        primary->SetTrackingParameters (2, 2);
        primary->SetRulesOff (decisionRulesOff.load());
        next->primary = std::move (primary);
    }
    else if (guitarOrBass && code == codeNoBends)
    {
        auto primary = std::make_unique<GuitarRecognitionProcessor7> (tuning, rate);
        primary->SetTrackingParameters (0, 0);
        primary->SetRulesOff (decisionRulesOff.load());
        next->primary = std::move (primary);
    }
    else if (guitarOrBass)
    {
        auto primary = std::make_unique<GuitarRecognitionProcessor7> (tuning, rate);
        primary->SetTrackingParameters (0, 0);
        // The highway stage's voices are the output here: it holds them over the recogniser's gaps itself.
        primary->SetRulesOff (decisionRulesOff.load() | ChordDecisionStepsForOwnVoices());
        // The secondary's frames run right after the primary's on this thread: one FFT and its buffers
        // serve both, which keeps the analysis's data smaller.
        auto secondary = std::make_unique<GuitarMonoRecognitionProcessor> (instrumentType, (double) rate, primary->GetTransform());
        secondary->SetTrackingParameters (2, 2);
        // Its voices are the highway stage's hint, not the output.
        secondary->SetRulesOff (decisionRulesOff.load() | ChordDecisionStepsForOwnVoices());
        next->secondary = std::move (secondary);
        // Taken before the move on the next line, which leaves the local pointer null.
        // ProcessBlock256 uses it to ask which notes are held back as partials.
        next->polyphonic = primary.get();
        next->primary = std::move (primary);
    }
    else if (instrumentType == kBowed)
    {
        // A bowed instrument gets this recogniser in every mode. The mode still counts later, as
        // ProcessBlock256 squares the partials only for the monophonic code.
        next->primary = std::make_unique<GuitarMonoRecognitionProcessor> (kBowed, (double) rate);
        next->primary->SetTrackingParameters (0, 0);
    }

    // The old stages are freed here, on the analysis thread, after the swap.
    stages.swap (next);
    next.reset();
    if (rate != builtRate)
    {
        // A fresh analysis for the rate; the spectra published for the old one are dropped with it.
        dft->Prepare (false, rate, 256);
        highway->Prepare (false, rate, 256);
    }
    builtConfiguration = configuration;
    builtRate = rate;
    sampleRate = rate;
    // No knob position equals -1, so the next block is certain to pass the gate on to the new
    // recognisers, which have not been given one yet.
    appliedGate = -1.0f;
    // Voices left by the old recognisers must not be taken for the new ones' own.
    primaryFrame.Clear();
    secondaryFrame.Clear();
    builtCode.store (code);
    rebuilds.fetch_add (1);
    // The model wheel re-reads its position: the model may have changed from outside the face.
    polyphonySelector.initialised.store (false);
}

OstinelFrame* Strumvex2Module::ProcessBlock256 (AudioBus& block)
{
    // A rate of 0 means PrepareWorker has not run yet. The rest relies on exactly 256 mono
    // samples, as the fixed loops and the local buffer show.
    if (wantedRate.load() == 0 || block.sampleCount != 256 || block.layout != AudioBus::kMono || block.mono == nullptr)
        return nullptr;
    rebuildIfWanted();

    // Read after the rebuild, so that the mode used below belongs to the recognisers now in place.
    const int code = builtCode.load();
    const bool expressive = code == codeExpressive;
    const bool mono = code == codeMonophonic;
    primaryFrame.durationInMs = (float) (256.0 / sampleRate * 1000.0);

    float* x = block.mono->samples;
    // The knob covers 0 to 20 dB, so 0.5 gives 10 dB. The gain is applied to the block in place,
    // which means the level meter, the spectrum and the recognisers all see the amplified signal.
    const float g = DBToGain (20.0f * gainValue.load(), -100.0f);
    if (g != 1.0f)
        for (int i = 0; i < 256; ++i)
            x[i] *= g;
    double power = 0.0;
    for (int i = 0; i < 256; ++i)
        power += (double) x[i] * x[i];
    inputLevel.store ((float) std::sqrt (power / 256.0));

    // The spectrum must be computed before the highway stage runs at the end of this block. The
    // no-bends and monophonic modes of guitar and bass go without both stages, which saves their
    // cost.
    const bool spectral = expressive || instrumentType == kBowed;
    if (spectral)
    {
        // The knob moves the floor from -90 at 0 to -70 at 1.
        dft->noiseFloor = (double) (20.0f * floorValue.load() - 90.0f);
        dft->Process (block, &scratchFrame, nullptr);
    }

    Display shown;
    RecognitionProcessor* primary = stages != nullptr ? stages->primary.get() : nullptr;
    RecognitionProcessor* secondary = stages != nullptr ? stages->secondary.get() : nullptr;
    // An empty display is stored so that the face does not go on showing the voices of an earlier
    // block.
    if (primary == nullptr)
    {
        display.Store (shown);
        return nullptr;
    }

    const float gate = gateValue.load();
    // The gate is passed on only when it has changed or the recognisers are new. They receive half
    // the knob's value, so 0.6 on the knob is 0.3 to them; Draw doubles their level to match.
    if (gate != appliedGate)
    {
        primary->SetGate (gate / 2.0f);
        if (secondary != nullptr)
            secondary->SetGate (gate / 2.0f);
        appliedGate = gate;
    }

    // The recognisers get a copy at a tenth of the level, leaving the block as it is. A sample of
    // 0.5 reaches the primary as 0.05.
    float samples[256];
    for (int i = 0; i < 256; ++i)
        samples[i] = (float) ((double) x[i] * 0.1);

    RecognitionFrame result;
    const bool produced = primary->Process (samples, 256, nullptr, &primaryFrame, &result);
    shown.recogniserLevel = primary->GetLevel();
    // Without a result no frame goes out and the highway stage is skipped; the display keeps just
    // the level, so the gate indicator still moves.
    if (! produced)
    {
        display.Store (shown);
        return nullptr;
    }

    publishedFrame.AssignLiveVoices (primaryFrame);
    publishedFrame.flags = 2;
    // The hint is cleared first, because the conditions below may set none and the highway stage
    // would otherwise act on an earlier block's pitch.
    dft->hintAge = 0;
    dft->hintPitch = 0.0f;

    if (secondary != nullptr)
    {
        // The primary has finished with this buffer, so it can be halved in place for the
        // secondary: the 0.05 from above becomes 0.025.
        for (float& s : samples)
            s *= 0.5f;
        RecognitionFrame secondaryResult;
        secondary->Process (samples, 256, nullptr, &secondaryFrame, &secondaryResult);
        // No hint for a note the primary holds back as a lower note's partial: the hint would start it anyway.
        const float hinted = secondaryFrame.numVoices == 1 ? secondaryFrame.voices[0].GetPitch() : 0.0f;
        const uint64_t heldAsPartials = stages->polyphonic != nullptr ? stages->polyphonic->GetHeldAsPartials() : 0;
        const long hintedNote = std::lround (hinted);
        const bool partial = (heldAsPartials & NoteBit ((int) hintedNote)) != 0;
        // A hint needs exactly one voice, since with several there is no telling which pitch is
        // meant. A pitch of 52.4 is rounded to note 52 for the partial check, but the hint keeps
        // the exact pitch.
        if (secondaryFrame.numVoices == 1 && hinted > 39.67f && ! partial)
        {
            dft->hintAge = secondaryFrame.voices[0].age;
            dft->hintPitch = secondaryFrame.voices[0].GetPitch();
        }
    }

    // Squaring weakens the smaller partials relative to the strong ones: 0.5 becomes 0.25 while 1
    // stays 1. It is done before the highway stage, so a bowed instrument in this mode passes on
    // the squared values.
    if (mono)
        for (int v = 0; v < publishedFrame.numVoices; ++v)
            for (auto& partial : publishedFrame.voices[v].partials)
                partial.amplitude *= partial.amplitude;

    OstinelFrame* output = &publishedFrame;
    if (spectral)
    {
        // The highway stage is handed this bus instead of the block; its material is the published
        // frame along with the spectrum and hint held by dft.
        noAudio.sampleCount = std::min (256, (int) block.sampleCount);
        highway->SetRulesOff (highwayRulesOff.load (std::memory_order_relaxed));
        output = highway->Process (noAudio, &publishedFrame, nullptr);
    }

    // The display has room for six voices, so further ones still go out in the frame but are not
    // shown.
    shown.count = std::min (output->numVoices, 6);
    for (int v = 0; v < shown.count; ++v)
    {
        const auto& voice = output->voices[v];
        shown.ages[v] = voice.age;
        shown.pitches[v] = voice.GetPitch();
        shown.levels[v] = std::max (voice.GetNewestLevel(), 1.0f);
    }
    display.Store (shown);
    return output;
}

//==============================================================================
QuillmarModule::Apperance Strumvex2Module::GetApperance()
{
    Apperance a;
    a.width = 2.0f;
    a.colour = ColorGrey (0.5f);
    return a;
}

void Strumvex2Module::drawCaption()
{
    if (captionTexture == nullptr)
        return;
    const Canvas2::Style& style = Style();
    captionTexture->Clear();
    captionTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, style.backgroundColor);
    captionTexture->DrawText ("TRACKING MODEL", { 0.0f, 0.0f, 1.0f, 1.0f }, style.labelColor, 1, 1);
}

void Strumvex2Module::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    // Without a face there is nothing to letter, and the underrun flame is left out too.
    if (faceTexture == nullptr)
        return;
    // In the strip between the note display and the tracking model's caption, clear of the controls.
    faceTexture->DrawText ("VELMORA", { 0.0f, 0.42f, 1.0f, 0.085f }, Style().labelColor, 1, 2);
    RenderUnderrunFlame (title);
}

void Strumvex2Module::RenderParameterTexture (int index, Texture* texture, bool dark)
{
    RenderTrackerKnobTexture (index, renderValue (index, 0.0f), texture, dark, Style());
}

void Strumvex2Module::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    ThreadedOstinelModule::Draw (sprite, mouse, render);
    // Everything below indexes modulations directly, so only the base class's part of the face is
    // drawn without it.
    if (modulations == nullptr)
        return;
    const Canvas2::Style& style = Style();
    const PluginHostID host = api->GetHost();

    const Sprite tuningSprite = api->MakeSprite (sprite, { 0.70f, 0.66f, 0.23f, 0.08f }, 0.0f);
    tuningSelector.DrawSelector (*api, tuningSprite, tuningTexture, mouse, style, -1);
    if (mouse.Over (tuningSprite))
        api->SetInfoText ("Set the lowest note of your guitar tuning", false);

    DrawUnderrunWarning (sprite, mouse);

    api->DrawSprite (sprite, captionTexture, { 0.02f, 0.61f, 0.96f, 0.05f }, 0.0f);

    const Sprite modelSprite = api->MakeSprite (sprite, { 0.02f, 0.66f, 0.69f, 0.08f }, 0.0f);
    polyphonySelector.DrawSelector (*api, modelSprite, parameterTextures[kModel], mouse, style, -1);
    api->RegisterWidget (host, kModel, modelSprite);
    if (mouse.Over (modelSprite))
    {
        switch (ModeIndex (renderValue (kModel, 1.0f)))
        {
            case 0: api->SetInfoText ("Monophonic tracking, very fast", false); break;
            case 1: api->SetInfoText ("Polyphonic tracking with no bends", false); break;
            case 2: api->SetInfoText ("Expressive tracking, needed for MIDI-MPE (polyphonic expression)", false); break;
            case 3: api->SetInfoText ("Experimental tracking...", false); break;
            default: api->SetInfoText ("", false); break;
        }
    }

    const auto knobSquare = [&] (float x) { return TrackerKnobSquare (*api, sprite, x, 0.77f); };

    const float level = inputLevel.load();
    const Sprite gainSprite = knobSquare (0.0f);
    DrawTrackerGainKnob (*api, gainSprite, modulations[kInputGain], parameterTextures[kInputGain], level, mouse);

    // Loaded once, so that the gate indicator and the note display show the same analysed block.
    const Display shown = display.Load();
    const Sprite gateSprite = knobSquare (0.5f);
    // A turned knob is passed to the API at once, which is where Save looks for a plain gate.
    if (api->Knob (gateSprite, kGate, modulations[kGate], mouse))
        api->SetGate ((float) modulations[kGate].Value());
    // Doubling the level undoes the halving of the gate in ProcessBlock256 and puts the indicator
    // on the knob's scale: a level of 0.3 lines up with a gate of 0.6.
    api->DrawSprite (gateSprite, parameterTextures[kGate], 0.0f, 2.0f * shown.recogniserLevel);

    const Sprite prismSprite = api->MakeSprite (sprite, { 0.0f, 0.10f, 1.0f, 0.44f }, 0.0f);
    DrawPrism (kGuitar, *this, prismSprite, GetTuning().OpenNote (0), level, shown.ages, shown.pitches, shown.levels,
               shown.count, nullptr, beams, beams2, false, mouse);

    // clang-format off
    const int hovered = mouse.Over (gateSprite) ? kGate : mouse.Over (gainSprite) ? kInputGain : 0;
    // clang-format on
    if (hovered != hoveredControlMode && overlayTexture != nullptr)
    {
        // The outline is painted again only when the pointer moves on or off a knob; in other
        // frames the finished texture is reused. The new state must be stored here, or the repaint
        // would happen on each draw.
        hoveredControlMode = hovered;
        overlayTexture->Clear();
        const int outline = instrumentType == kGuitar || instrumentType == kBass ? 1 : 2;
        overlayTexture->DrawInstrumentLogo (outline, 0.1f, 0.18f, 1.0f, -0.78f,
                                            style.backgroundColor - (style.flat ? 0.05f : 0.1f));
    }
    api->DrawSprite (prismSprite, overlayTexture, 0.0f, 0.0f);
}
} // namespace strumvex
