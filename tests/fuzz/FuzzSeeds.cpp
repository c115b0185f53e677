// Writes the seeds of the fuzz targets whose inputs are binary (archives, zstd frames, draw lists,
// state chunks, audio files), made with the system's own writers from the small text fixtures, so that no binary
// seed is kept in the tree, and each built-in module's saved state as a new slot holds it. Usage: strumvex_fuzz_seeds <folder>; each target's seeds go into
// <folder>/<target>/. The text targets take their seeds straight from tests/fixtures.
#include "ModuleStateRig.h"
#include "common/CraftedAudioFiles.h"
#include "app/StateChunk.h"
#include "modules/framework/drawing/drawlist/DrawList.h"
#include "settings/ArchiveFileTree.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <zstd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
juce::File seedsFolder;

void writeSeed (const char* target, const char* name, const void* bytes, size_t size)
{
    const auto folder = seedsFolder.getChildFile (target);
    folder.createDirectory();
    if (! folder.getChildFile (name).replaceWithData (bytes, size))
    {
        std::fprintf (stderr, "cannot write the seed %s/%s\n", target, name);
        std::exit (1);
    }
}

void writeSeed (const char* target, const char* name, const ByteBuffer& bytes)
{
    writeSeed (target, name, bytes.data, (size_t) bytes.size);
}

std::string fixtureText (const char* relative)
{
    const auto file = juce::File (STRUMVEX_FIXTURES_DIR).getChildFile (relative);
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
    {
        std::fprintf (stderr, "cannot read the fixture %s\n", relative);
        std::exit (1);
    }
    return bytes.toString().toStdString();
}

// A patch archive as the plug-in saves it: the patch text and the folder of the hosted plug-ins' files.
std::unique_ptr<ArchiveFileTree> patchArchive()
{
    auto tree = CreateArchive();
    const auto text = fixtureText ("fuzz/patch_text/live-set.patch");
    tree->WriteFile ("Live Set.patch", text.data(), text.size());
    const std::string plugin = "gain 0.75";
    tree->OpenFolder ("Live Set", true)->WriteFile ("plugin 6.bin", plugin.data(), plugin.size());
    return tree;
}

void writeArchiveSeeds()
{
    const auto tree = patchArchive();
    ByteBuffer image;
    tree->WriteImage (image);
    writeSeed ("archive", "patch", image);

    ByteBuffer packed;
    tree->SaveToBuffer (packed);
    writeSeed ("zstd", "patch-archive", packed);
    writeSeed ("state_chunk", "archive", packed);

    // A zstd frame of plain text, as a compressed resource file holds it.
    const auto text = fixtureText ("fuzz/settings_text/preferences.txt");
    std::vector<char> frame (ZSTD_compressBound (text.size()));
    const auto frameSize = ZSTD_compress (frame.data(), frame.size(), text.data(), text.size(), 3);
    if (! ZSTD_isError (frameSize))
        writeSeed ("zstd", "text", frame.data(), frameSize);
}

void writeStateChunkSeeds()
{
    for (const auto& [file, name] : { std::pair { "name", "Blues" }, std::pair { "path", "/home/player/Patches/Live Set.patch" } })
    {
        std::string chunk = std::string (StateChunkHeader) + name;
        chunk.push_back ('\0');
        writeSeed ("state_chunk", file, chunk.data(), chunk.size());
    }
}

void writeDrawListSeeds()
{
    const auto red = CanvasColor::FromBytes (200, 30, 20);
    DrawList list;
    list.SetColor (red);
    list.SetGradient (Gradient::VerticalGreys (0.1f, 0.9f, 40, 20, 90, 160));
    list.Rectangle (0.1f, 0.1f, 0.8f, 0.8f, 0.01f);
    list.Dot (0.5f, 0.5f);
    list.Line (0.0f, 0.0f, 1.0f, 1.0f, 0.02f);
    list.Ellipse (0.2f, 0.2f, 0.6f, 0.6f, 0.0f);
    list.Text ("Gain", 0.0f, 0.0f, 1.0f, 0.2f, 1, 0);
    list.TextWithFont ("Tempo", 0.0f, 0.8f, 1.0f, 0.2f, 2, "Sans");
    list.RoundedRectangle (0.1f, 0.1f, 0.8f, 0.3f, 0.05f, 0.0f);
    list.SvgPath ("M 0 0 L 1 1 Z", 0.0f, 0.0f, 1.0f, 1.0f);
    const float values[] = { 0.1f, 0.5f, 0.9f, 0.3f };
    list.Plot (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, values, 4);
    list.PieSegment (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.5f, 0.3f);
    list.DimpledDome (0.0f, 0.5f, 0.9f, 1.0f, 0.2f, 12);
    const PointF points[] = { { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } };
    list.Polyline (points, 0.01f, red);
    list.FilterCurve (0.0f, 0.3f, 0.7f, 0.0f, red);
    list.ValueArc (0.5f, 0.5f, 0.4f, 0.6f, 0.8f);
    list.HeatMap (values, 2, 2);
    const uint8_t pixels[2 * 2 * 4] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 128 };
    list.Pixels (pixels, 8, 2, 2);
    list.PushRotation (0.3f, 0.5f, 0.5f);
    list.ColorWheel (0.2f, 0.5f, 0.8f);
    list.Keyboard (40, 64, 0.0f, 1.0f);
    list.PopState();
    list.HeightRectangle (0.1f, 0.1f, 0.8f, 0.8f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f);
    list.HeightMetalBrush (0.1f, 0.1f, 0.8f, 0.8f, 0.2f, 0.5f);
    list.HeightRoundedBox (0.1f, 0.1f, 0.8f, 0.8f, 0.2f, 0.3f, 0.6f);
    list.LayeredPointer (0.1f, 0.1f, 0.8f, 0.8f, 1.0f, 0.3f, 0.6f);
    list.Pointer (0.1f, 0.1f, 0.8f, 0.8f, 1.0f, 0.5f);
    list.PointerAlternate (0.1f, 0.1f, 0.8f, 0.8f, 1.0f, 0.5f);
    list.LightRing (0.5f, 0.5f, 0.3f, 0.4f, 1);
    list.LightRectangle (0.1f, 0.1f, 0.8f, 0.8f, 0.5f);
    list.LightEllipse (0.1f, 0.1f, 0.8f, 0.8f, 0.5f);
    list.CylinderShade (0.1f, 0.1f, 0.8f, 0.8f, 0.5f);
    list.FramedLevelRectangle (0.1f, 0.1f, 0.8f, 0.8f, 0.5f);
    writeSeed ("draw_list", "every-command", list.GetData(), (size_t) list.GetSize());

    // An atlas batch: regions, each followed by what is drawn into it.
    DrawList batch;
    batch.Region (0, 0, 64, 32);
    batch.ColorText ("Level", 0.0f, 0.0f, 1.0f, 1.0f, red);
    batch.Region (64, 0, 32, 32);
    batch.ColorEllipse (0.0f, 0.0f, 1.0f, 1.0f, 0.1f, red);
    writeSeed ("draw_list", "batch", batch.GetData(), (size_t) batch.GetSize());
}
// EXS instruments in both byte orders: a header, a group, a zone and a sample chunk of each length.
void writeExsSeeds()
{
    for (const bool big : { true, false })
    {
        std::vector<uint8_t> image;
        auto put = [&] (size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                image[at + (size_t) i] = (uint8_t) (big ? v >> (24 - 8 * i) : v >> (8 * i));
        };
        auto chunk = [&] (uint32_t kind, uint32_t length) {
            const auto at = image.size();
            image.resize (at + 84 + length, 0);
            put (at, kind << 24);
            put (at + 4, length);
            return at;
        };
        const auto header = chunk (0, 40);
        std::memcpy (image.data() + header + 16, big ? "SOBT" : "TBOS", 4);
        const auto group = chunk (2, 100);
        std::memcpy (image.data() + group + 20, "Sustain", 7);
        const auto zone = chunk (1, 104);
        image[zone + 85] = 60;
        image[zone + 93] = 1;
        image[zone + 94] = 127;
        put (zone + 100, 8000);
        put (zone + 108, 9000);
        image[zone + 117] = 1;
        for (const uint32_t length : { 336u, 592u, 600u })
        {
            const auto sample = chunk (3, length);
            std::memcpy (image.data() + sample + 164, "/Library/GarageBand/Cellos", 26);
            std::memcpy (image.data() + sample + (length + 84 >= 421 ? 420 : 20), "c.wav", 5);
        }
        writeSeed ("sampler_exs", big ? "big-endian" : "little-endian", image.data(), image.size());
    }
}

// Short audio files in every format the media reader takes, written by JUCE's writers; WAV and AIFF
// also with metadata chunks after the audio, and a few MPEG layer III frames.
void writeMediaSeeds()
{
    juce::AudioBuffer<float> tone (2, 300);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (c, i, 0.5f * std::sin (0.07f * (float) (i + 11 * c)));
    struct Kind
    {
        const char* name;
        std::unique_ptr<juce::AudioFormat> format;
        int bits;
    };
    Kind kinds[] = { { "wav-16", std::make_unique<juce::WavAudioFormat>(), 16 },
                     { "wav-float", std::make_unique<juce::WavAudioFormat>(), 32 },
                     { "aiff-24", std::make_unique<juce::AiffAudioFormat>(), 24 },
                     { "flac", std::make_unique<juce::FlacAudioFormat>(), 16 },
                     { "ogg", std::make_unique<juce::OggVorbisAudioFormat>(), 16 } };
    for (auto& kind : kinds)
    {
        juce::MemoryBlock block;
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (
                kind.format->createWriterFor (new juce::MemoryOutputStream (block, false), 44100.0, 2, kind.bits, {}, 0));
            if (writer == nullptr)
                continue;
            writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        }
        writeSeed ("media_file", kind.name, block.getData(), block.getSize());
        const bool aiff = std::strncmp (kind.name, "aiff", 4) == 0;
        if (std::strncmp (kind.name, "wav", 3) != 0 && ! aiff)
            continue;
        // The same file with a comment or marker chunk (AIFF) or a cue list (WAV) after the audio.
        std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
        const std::string chunk = aiff ? std::string ("COMT\0\0\0\x0E\0\x01\0\0\0\0\0\x01\0\x04note", 22)
                                       : std::string ("cue \x1C\0\0\0\x01\0\0\0\x01\0\0\0\0\0\0\0data\0\0\0\0\0\0\0\0\x0A\0\0\0", 36);
        bytes += chunk;
        const auto outer = (uint32_t) (bytes.size() - 8);
        for (int i = 0; i < 4; ++i)
            bytes[(size_t) (4 + i)] = (char) (aiff ? outer >> (24 - 8 * i) : outer >> (8 * i));
        writeSeed ("media_file", aiff ? "aiff-comment" : "wav-cue", bytes.data(), bytes.size());
    }
    // The other chunked layouts (RF64, BW64, WAVE64, AIFC), samples no reader decodes (12 bits, an
    // absurd rate) and small forms of the metadata that once held JUCE's WAV reader.
    const struct
    {
        const char* name;
        std::string bytes;
    } layouts[] = {
        { "rf64", test::Rf64 (test::WavFormat(), test::Pcm16Frames (300), {}) },
        { "rf64-list-past-the-end", test::Rf64WithListPastTheEnd() },
        { "rf64-cue", test::Rf64WithHugeCue() },
        { "rf64-ixml", test::Rf64 (test::WavFormat(), test::Pcm16Frames (300), test::NestedIxml (200)) },
        { "rf64-labels", test::Rf64WithLabels (4000) },
        { "bw64", test::Rf64 (test::WavFormat (2), test::Pcm16Frames (300, 2), {}, "BW64") },
        { "wave64", test::Wave64() },
        { "aifc", test::Aiff (300, 16, "NONE") },
        { "aifc-sowt", test::Aiff (300, 16, "sowt") },
        { "wav-12-bit", test::PlainWav (300, 44100, 12) },
        { "aiff-12-bit", test::Aiff (300, 12) },
        { "wav-2147483647-hz", test::PlainWav (300, 2147483647u) },
        { "wav-list-past-the-end", test::WavWithListPastTheEnd() },
    };
    for (const auto& layout : layouts)
        writeSeed ("media_file", layout.name, layout.bytes.data(), layout.bytes.size());
    // Four MPEG-1 layer III frames (128 kbit/s, 44.1 kHz, joint stereo) of silence.
    std::string mp3;
    for (int f = 0; f < 4; ++f)
        mp3 += std::string ("\xFF\xFB\x90\x64", 4) + std::string (413, '\0');
    writeSeed ("media_file", "mp3", mp3.data(), mp3.size());
}

// Each built-in module's state as a new slot saves it, behind the line naming it; and the module
// given an older patch's binary state alone (sixteen parameters at one half, as the older modules
// kept them).
void writeModuleStateSeeds()
{
    test::RegisterEveryModule();
    std::string parameters;
    for (int i = 0; i < 16; ++i)
    {
        const float half = 0.5f;
        parameters.append (reinterpret_cast<const char*> (&half), sizeof half);
    }
    for (const auto& id : fuzz::ModuleIdentifiers())
    {
        const auto run = fuzz::RunModule ({ id, {}, false, {} }, 1);
        if (! run.made)
            continue;
        const auto file = juce::String (id).replaceCharacter (' ', '-');
        const auto seed = id + "\n" + run.saved;
        writeSeed ("module_state", file.toRawUTF8(), seed.data(), seed.size());
        const auto binary = id + "\n" + '\0' + parameters;
        writeSeed ("module_state", (file + "-binary").toRawUTF8(), binary.data(), binary.size());
    }
}
} // namespace
} // namespace strumvex

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <seeds folder>\n", argv[0]);
        return 2;
    }
    strumvex::seedsFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    strumvex::writeArchiveSeeds();
    strumvex::writeStateChunkSeeds();
    strumvex::writeDrawListSeeds();
    strumvex::writeExsSeeds();
    strumvex::writeMediaSeeds();
    strumvex::writeModuleStateSeeds();
    return 0;
}
