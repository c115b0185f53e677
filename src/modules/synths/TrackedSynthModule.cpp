/*
 * Plays the slot's voices on an engine reached through virtual functions, keeping two copies of
 * the parameters in step: the descriptors that the knobs and saved text use, and the current
 * program's values in the engine's bank. Loading and selecting set the descriptors; Process writes
 * its parameter values into the current program, recalculates, encodes the change since the
 * previous frame and renders. Methods that take bankLock must not be called by code already
 * holding it, because the lock is not re-entrant.
 */
#include "modules/synths/TrackedSynthModule.h"

#include "modules/framework/voice/AudioBus.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace strumvex
{
namespace
{
constexpr int kMidiBufferBytes = 8192;

// Whether a program name reads back from the state text as written without quotes: letters, digits,
// dots and inner blanks. Any other character (the dash of a bank's "Sine Infra-Bass", or punctuation
// in a name from an older state) would end the value there or break the block.
bool isPlainProgramName (const std::string& name)
{
    if (name.empty() || name.front() == ' ' || name.back() == ' ')
        return false;
    return std::all_of (name.begin(), name.end(), [] (char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '.';
    });
}
} // namespace

// The finite test comes first because clamp would return a NaN unchanged. Infinity also gives 0
// rather than 1; 1.7 gives 1 and -0.5 gives 0.
float UnitValue (float v)
{
    return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
}

float LeadingNumber (const std::string& text)
{
    const char* start = text.c_str();
    while (*start == ' ' || *start == '\t')
        ++start;
    char* end = nullptr;
    // strtof sets errno on a range error but does not clear it, so an old ERANGE would reject a
    // good number. "0.35 dB" gives 0.35, "1e99" gives 0 through ERANGE, and "abc" gives 0 because
    // end stays at start.
    errno = 0;
    const float v = std::strtof (start, &end);
    if (end == start || errno == ERANGE || ! std::isfinite (v))
        return 0.0f;
    return v;
}

TrackedSynthModule::ProgramSelector::ProgramSelector (TrackedSynthModule& owner, std::string nameBeyondBank)
    : module (owner), beyondBank (std::move (nameBeyondBank))
{
}

int TrackedSynthModule::ProgramSelector::GetNumItems()
{
    return module.NumPrograms();
}

std::string TrackedSynthModule::ProgramSelector::GetItemName (int i)
{
    return i >= 0 && i < module.NumPrograms() ? module.GetProgramName (i) : beyondBank;
}

void TrackedSynthModule::ProgramSelector::DoAction (int index)
{
    module.SelectProgram (index);
    initialised.store (false);
}

int TrackedSynthModule::ProgramSelector::SelectedIndex()
{
    return module.CurrentProgram();
}

TrackedSynthModule::TrackedSynthModule (ModuleAPI& moduleApi, int parameterCount, int programCount)
    : OstinelModule (moduleApi, kindInstrument), numParameters (parameterCount), numPrograms (programCount)
{
    midi.ensureSize (kMidiBufferBytes);
    previous.controllers.reserve (128);
    for (auto& t : faceTextures)
        t = api->CreateTexture (1);
}

void TrackedSynthModule::LoadInitialState (const LoadData& state)
{
    // A state names only some parameters, or none: the others start from the current program rather
    // than from whatever the slot's row held before this module.
    {
        const juce::SpinLock::ScopedLockType lock (bankLock);
        setDescriptorsFromProgram (programValues (enginesProgram()));
    }
    bool loaded = false;
    if (state.settings != nullptr)
        loaded = Load (state);
    else if (state.state != nullptr)
        loaded = LoadBinary (state.state->begin, (size_t) (state.state->end - state.state->begin));

    const juce::SpinLock::ScopedLockType lock (bankLock);
    // Asked for again, because loading may have changed the engine's program. Load puts its values
    // in the descriptors only, so they are copied into that program here; otherwise the engine
    // would start with the bank's own values.
    float* values = programValues (enginesProgram());
    if (loaded && modulations != nullptr)
    {
        for (int i = 0; i < numParameters; ++i)
            values[i] = UnitValue ((float) modulations[i].Value());
    }
    recalculate();
}

void TrackedSynthModule::setDescriptorsFromProgram (const float* values)
{
    if (modulations == nullptr)
        return;
    for (int i = 0; i < numParameters; ++i)
        modulations[i].SetValue (UnitValue (values[i]));
}

std::string TrackedSynthModule::GetProgramName (int i)
{
    if (i < 0 || i >= numPrograms)
        return "Default";
    const juce::SpinLock::ScopedLockType lock (bankLock);
    const char* name = programName (i);
    return std::string (name, strnlen (name, kNameBytes));
}

std::string TrackedSynthModule::GetParameterName (int i) const
{
    return i >= 0 && i < numParameters ? parameterName (i) : "";
}

bool TrackedSynthModule::Save (ByteBuffer& text, FileTree*)
{
    const auto name = GetProgramName (CurrentProgram());
    text.WriteKeyText ("program : ", isPlainProgramName (name) ? name : "\"" + name + "\"", true);
    for (int i = 0; i < numParameters; ++i)
    {
        // The values come from the descriptors rather than the bank, so the text has what the
        // knobs show even before a block has taken it.
        const float v = modulations != nullptr ? (float) modulations[i].Value() : 0.0f;
        text.WriteKeyFloat (std::string (parameterName (i)) + " : ", v, true);
    }
    return true;
}

// An unknown program name is no failure: the current program stays and the parameter lines still
// apply. Parameters the text leaves out keep their descriptor values.
bool TrackedSynthModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    const auto& root = *data.settings;
    const std::string program = root.GetChildText ("program", true);
    {
        const juce::SpinLock::ScopedLockType lock (bankLock);
        for (int i = 0; i < numPrograms; ++i)
        {
            // Read directly, since GetProgramName would take the lock already held here. With
            // duplicate names the first match wins.
            const char* name = programName (i);
            if (program == std::string (name, strnlen (name, kNameBytes)))
            {
                // A selection still waiting from the face would otherwise replace the loaded
                // program at the next block.
                pendingProgram.store (-1);
                setEnginesProgram (i);
                selectedProgram.store (i);
                break;
            }
        }
    }
    if (modulations == nullptr)
        return true;
    for (const auto& child : root.children)
    {
        if (child->children.empty())
            continue;
        std::string key = child->key;
        // Only the key is lowered, so a parameter matches only if the engine's own name for it is
        // in lower case.
        std::transform (key.begin(), key.end(), key.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
        for (int i = 0; i < numParameters; ++i)
        {
            if (key == parameterName (i))
            {
                modulations[i].SetValue (UnitValue (LeadingNumber (child->children.front()->key)));
                break;
            }
        }
    }
    return true;
}

// With 12 parameters the block is 4 + 48 + 24 = 76 bytes. Size and index are checked before
// anything is written, so a refused block changes nothing.
bool TrackedSynthModule::LoadBinary (const void* data, size_t size)
{
    if (data == nullptr || size != BinaryStateSize())
        return false;
    const auto* bytes = static_cast<const uint8_t*> (data);
    int32_t index = 0;
    std::memcpy (&index, bytes, 4);
    if (index < 0 || index >= numPrograms)
        return false;

    const juce::SpinLock::ScopedLockType lock (bankLock);
    pendingProgram.store (-1);
    setEnginesProgram (index);
    selectedProgram.store (index);
    float* values = programValues (index);
    std::memcpy (values, bytes + 4, 4 * (size_t) numParameters);
    for (int i = 0; i < numParameters; ++i)
        values[i] = UnitValue (values[i]);
    char* name = programName (index);
    std::memcpy (name, bytes + 4 + 4 * (size_t) numParameters, kNameBytes);
    name[kNameBytes - 1] = 0;
    // The name goes into the patch text as the value of one line, quoted when it is not plain: line
    // breaks, other control characters, braces and quotes from outside would change the text's
    // structure, so they become blanks.
    for (int i = 0; i < kNameBytes && name[i] != 0; ++i)
    {
        // Unsigned, so that bytes of 0x80 and above, as in UTF-8 letters, are not taken for
        // negative values below 0x20 and blanked.
        const auto c = (unsigned char) name[i];
        if (c < 0x20 || c == 0x7F || c == '{' || c == '}' || c == '"')
            name[i] = ' ';
    }
    setDescriptorsFromProgram (values);
    // setEnginesProgram recalculated from the old values, so it is done again for the loaded ones.
    recalculate();
    return true;
}

void TrackedSynthModule::SelectProgram (int i)
{
    // Held across both steps, so Process cannot take the new index while the descriptors still
    // hold the old program's values. An index outside the bank changes no selection but still
    // resets the descriptors to the selected program's stored values.
    const juce::SpinLock::ScopedLockType lock (bankLock);
    if (i >= 0 && i < numPrograms)
    {
        pendingProgram.store (i);
        selectedProgram.store (i);
    }
    setDescriptorsFromProgram (programValues (selectedProgram.load()));
}

// Fills slots 1 to 5 and leaves slot 0 alone. The middle caption has the panel's darker grey: a
// background of 0.9 gives 0.9, 0.85 and 0.9.
void TrackedSynthModule::RenderSectionTextures()
{
    const auto& style = Style();
    const float bg = style.backgroundColor;
    const Bounds whole { 0.0f, 0.0f, 1.0f, 1.0f };
    if (auto* panel = faceTextures[1])
    {
        panel->Clear();
        panel->DrawRectangle (whole, 0.0f, 0.0f, bg - 0.05f);
    }
    if (auto* track = faceTextures[2])
    {
        track->Clear();
        track->DrawRectangle (whole, 0.0f, 0.0f, 0.1f);
    }
    const char* captions[3] = { "OSCILLATORS", "FILTER", "AMP" };
    const float greys[3] = { bg, bg - 0.05f, bg };
    for (int i = 0; i < 3; ++i)
    {
        if (auto* t = faceTextures[(size_t) i + 3])
        {
            t->Clear();
            t->DrawRectangle (whole, 0.0f, 0.0f, greys[i]);
            t->DrawText (captions[i], whole, style.labelColor, 1, 1);
        }
    }
}

void TrackedSynthModule::RenderKnobTexture (int n, Texture* texture, bool focused, const std::string& valueText, float darken)
{
    if (texture == nullptr || modulations == nullptr)
        return;
    std::string caption = GetParameterName (n);
    std::transform (caption.begin(), caption.end(), caption.begin(), [] (unsigned char c) { return (char) std::toupper (c); });
    Canvas2::Style style = Style();
    style.backgroundColor -= darken;
    texture->DrawKnob (UnitValue ((float) modulations[n].Value()), focused, style, caption.c_str(), valueText.c_str(), 0);
}

void TrackedSynthModule::DrawParameterKnob (const Sprite& cell, int n, MouseState& mouse)
{
    if (modulations == nullptr)
        return;
    api->Knob (cell, n, modulations[n], mouse);
    api->DrawSprite (cell, GetParameterTexture (n), 1.0f, UnitValue ((float) modulations[n].Value()));
}

OstinelFrame* TrackedSynthModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    if (frame != nullptr)
        frame->flags |= 1;
    const OstinelFrame& current = frame != nullptr ? *frame : empty;
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);

    {
        const juce::SpinLock::ScopedTryLockType lock (bankLock);
        if (lock.isLocked())
        {
            // The exchange takes the choice and clears it in one step, so it is applied once; if
            // the lock was missed, it waits for a later block.
            const int pending = pendingProgram.exchange (-1);
            if (pending >= 0)
                setEnginesProgram (pending);
            if (processing != nullptr)
            {
                // Comes after the switch, so the values go into the new program. They overwrite
                // the bank, so a program left and chosen again comes back with its edited values.
                float* values = programValues (enginesProgram());
                for (int i = 0; i < numParameters; ++i)
                    values[i] = UnitValue ((float) processing[i].Value());
            }
            recalculate();
        }
    }

    const float beat = (float) api->GetTransport().beatClock;
    midi.clear();
    encode (current, previous, voiceMap, midi, n, beat);
    // Must follow encode, which compares the two frames. With no frame given, this stores the
    // empty one, and the next block is compared with that.
    previous = current;

    auto& stereo = bus.MakeStereo();
    std::fill (std::begin (stereo.left), std::end (stereo.left), 0.0f);
    std::fill (std::begin (stereo.right), std::end (stereo.right), 0.0f);
    stereo.count = n;
    render (stereo.left, stereo.right, n, midi);
    return nullptr;
}
} // namespace strumvex
