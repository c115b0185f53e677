// The two built-in SFZ instruments: groups of the sampler library that macOS installs, written out
// from their tables of notes in the form the reader expects.
#include "modules/synths/sampler/readers/SfzReader.h"

#include <vector>

namespace strumvex
{
namespace
{
// One <group> of the text and the files it draws on. A sample name is the prefix, the note name
// and ".wav" joined, so a prefix carries both the folder and the start of the file name.
struct BuiltInGroup
{
    const char* label;
    const char* prefix;
    const char* secondPrefix; // when set, every note is written twice: once with each prefix
    // Names are separated by exactly one space; a name listed twice yields two identical regions.
    const char* notes;
};

const char* const kLegato = "C2 D2 E2 F#2 G#2 A#2 C3 D3 E3 F#3 G#3 A#3 C4 D4 E4 F#4 G#4 A#4 C5";
// The space before the first closing quote matters: the two literals are joined, and without it
// A#3C4 would be taken as one name.
const char* const kPizzicato = "C2 D2 D2 E2 E2 F#2 F#2 G#2 G#2 A#2 A#2 C3 C3 D3 D3 E3 E3 F#3 F#3 G#3 G#3 A#3 A#3 "
                               "C4 C4 D4 D4 E4 E4 F#4 F#4 G#4 G#4 A#4 A#4 C5 C5 C5";
const char* const kBassoon = "A#1 B1 C2 D2 E2 F#2 G#2 A#2 C3 D3 E3 F#3 G#3 A#3 C4 D4 E4 F#4 G#4 A#4 C5 C#5 D5";

// The rows become groups in this order. In the staccato rows each note gets two regions with the
// same key, the one with the first prefix leading.
const BuiltInGroup kCello[] = {
    { "Legato Forte", "Cellos/Cellos-L_legato_f/VC-L_legato_f_", nullptr, kLegato },
    { "Legato Mezzo Forte", "Cellos/Cellos-L_legato_mf/VC-L_legato_mf_", nullptr, kLegato },
    { "Legato Piano", "Cellos/Cellos-L_legato_p/VC-L_legato_p_", nullptr, kLegato },
    { "Tremolo", "Cellos/Cellos-L_tremolo_mf/VC-L_tremolo_mf_", nullptr,
      "C#2 C#2 D#2 D#2 F2 F2 G2 G2 A2 A2 B2 B2 C#3 C#3 D#3 D#3 F3 F3 G3 G3 A3 A3 B3 B3 C#4 C#4 D#4 D#4 F4 F4 "
      "G4 G4 A4 A4 B4 B4 B4" },
    { "Trills Half Tone", "Cellos/Cellos-L_trills_ht/VC-L_trills_ht_", nullptr,
      "C#2 C#2 D#2 D#2 F2 G2 G2 A2 A2 B2 B2 C#3 C#3 D#3 D#3 F3 F3 G3 G3 A3 A3 B3 B3 C#4 C#4 D#4 D#4 F4 F4 G4 "
      "G4 A4 A4 B4 B4 C#5" },
    { "Trills Whole Tone", "Cellos/Cellos-L_trills_wt/VC-L_trills_wt_", nullptr,
      "C#2 C#2 D#2 D#2 F2 F2 G2 G2 A2 B2 B2 C#3 D#3 D#3 F3 F3 G3 G3 A3 A3 B3 B3 C#4 C#4 D#4 D#4 F4 F4 G4 G4 "
      "A4 A4 B4 C#5 C#5" },
    { "Pizzicato Forte", "Cellos/Cellos_pizz_f/VC_pizz_f_", nullptr, kPizzicato },
    { "Pizzicato Mezzo Forte", "Cellos/Cellos_pizz_mf/VC_pizz_mf_", nullptr, kPizzicato },
    { "Staccato Down", "Cellos/Cellos_stac_downbow_mf/VC_stac_downbow_mf_", "Cellos/Cellos_stac_downbow_f/VC_stac_downbow_f_",
      kLegato },
    { "Staccato Up", "Cellos/Cellos_stac_upbow_mf/VC_stac_upbow_mf_", "Cellos/Cellos_stac_upbow_f/VC_stac_upbow_f_",
      kLegato },
};

const BuiltInGroup kBassoonGroups[] = {
    { "Sus", "Bassoon Solo/Bassoon-L_LV_na_sus_mf/FA-L_LV_na_sus_mf_", nullptr, kBassoon },
    { "stacc", "Bassoon Solo/Bassoon_stac_f1/FA_stac_f1_", nullptr, kBassoon },
};

// "C2" = 36; sharps are written "#".
int noteNumber (const std::string& name)
{
    static const int steps[] = { 9, 11, 0, 2, 4, 5, 7 }; // A B C D E F G
    // The name must begin with a capital A to G and end in its octave number, as in the tables
    // above. F#2 gives 5 + 1 + 12 * 3 = 42, and A#1 gives 34.
    int note = steps[name[0] - 'A'];
    size_t i = 1;
    if (name[i] == '#')
    {
        ++note;
        ++i;
    }
    return note + 12 * (std::stoi (name.substr (i)) + 1);
}

std::string textOf (const BuiltInGroup* groups, size_t count)
{
    const std::string eol = "\r\n";
    std::string text = eol + eol;
    // For C2 in the first cello group this writes a sample name ending in VC-L_legato_f_C2.wav and
    // a pitch_keycenter of 36.
    auto region = [&] (const char* prefix, const std::string& note) {
        text += "<region>" + eol + "sample = " + prefix + note + ".wav" + eol + "pitch_keycenter = "
                + std::to_string (noteNumber (note)) + eol + eol;
    };
    for (size_t g = 0; g < count; ++g)
    {
        const auto& group = groups[g];
        text += std::string ("<group> // ") + group.label + eol;
        // What follows // on the group line is only an SFZ comment; this opcode carries the label
        // as data.
        text += std::string ("group_label=") + group.label + eol;
        // SFZ puts default_path directly in front of each sample name, so the closing slash is
        // needed.
        text += "default_path = /Library/Application Support/GarageBand/Instrument Library/Sampler/Sampler Files/" + eol;
        text += eol;
        std::string notes = group.notes;
        size_t begin = 0;
        while (begin < notes.size())
        {
            auto end = notes.find (' ', begin);
            // The last name has no space after it: end becomes the size, begin then passes it, and
            // the loop stops.
            if (end == std::string::npos)
                end = notes.size();
            const auto note = notes.substr (begin, end - begin);
            region (group.prefix, note);
            if (group.secondPrefix != nullptr)
                region (group.secondPrefix, note);
            begin = end + 1;
        }
        text += eol + eol;
    }
    return text;
}
} // namespace

const std::string& BuiltInCelloText()
{
    // Built at the first call and kept for the rest of the program, so the returned reference
    // stays valid; C++ runs this initialization once even if several threads arrive together.
    static const std::string text = textOf (kCello, std::size (kCello));
    return text;
}

const std::string& BuiltInBassoonText()
{
    static const std::string text = textOf (kBassoonGroups, std::size (kBassoonGroups));
    return text;
}
} // namespace strumvex
