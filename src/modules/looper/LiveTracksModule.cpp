/*
 * Records the voices of incoming frames as notes of a take and plays them back as voices in a loop
 * tied to the host's beat. ProcessFrame settles the record and play state, recordFrame gathers one
 * recorder per voice and stores finished ones in the arena, and playBack turns the notes under the
 * loop phase into voices of ownFrame. ObserveFrame copies the result into a snapshot. Save and
 * ImportAudio raise a flag, then wait for inBlock to drop before they touch the take, so a block
 * and either of them never work on it together.
 */
#include "modules/looper/LiveTracksModule.h"

#include "modules/framework/hosting/ImportTracker.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/modulation/ModulationDesc.h"
#include "modules/framework/modulation/TransportInfo.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/HarmonicMeasurement.h"
#include "media/AudioFileChunks.h"
#include "media/MediaFileReader.h"
#include "modules/looper/LooperTakeFile.h"
#include "settings/AppDataFolder.h"
#include "settings/ByteBuffer.h"
#include "settings/FileTree.h"
#include "settings/TextTreeNode.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace strumvex::LiveTracks
{
namespace
{
// Blocks of 128 samples per beat at a rate and tempo.
double BlocksPerBeat (double rate, double tempo)
{
    // At 44100 Hz and 120 bpm a block lasts 2.902 ms and a beat 500 ms, which gives about 172.27
    // blocks.
    return 1000.0 / ((128.0 / rate * 1000.0) / (60.0 / tempo));
}

float Fraction (float v)
{
    // Truncation goes towards zero, so a negative input keeps its sign: -1.25 gives -0.25. The
    // loop phase can therefore be negative before the take's start, and covers allows for it.
    return v - std::trunc (v);
}

// Counted from C.
int32_t PitchClass (float pitch)
{
    // The clamp keeps the remainder non-negative and the rounding in range; pitch 69 gives 9.
    const float p = std::isfinite (pitch) ? std::clamp (pitch, 0.0f, 1000.0f) : 0.0f;
    return (int32_t) std::lround (p) % 12;
}

bool EndsWith (const std::string& text, const char* tail)
{
    const size_t n = std::strlen (tail);
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the tail.
    return text.size() >= n && text.compare (text.size() - n, n, tail) == 0;
}

// The longest raw or decoded input the import reads: 8000 blocks of 256 samples.
constexpr int64_t kMaxImportSamples = (int64_t) LiveTracksModule::kMaxImportBlocks * LiveTracksModule::kImportBlock;

// WAV and AIFF through the format readers (cut to their audio chunks in place), mixed to mono and brought to the engine rate; anything
// they do not take as raw 32-bit little-endian floats at the engine rate. Non-finite samples become 0.
// A WAV or AIFF file they refuse gives no samples and the reason in refusal.
std::vector<float> DecodeSamples (ByteBuffer& bytes, double engineRate, std::string& refusal)
{
    std::vector<float> samples;
    // Only these two: a more lenient decoder (MP3's) would take raw floats for a stream of its own.
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    const auto size = (size_t) std::max (bytes.size, 0);
    const auto reader = CreateReaderOverBytes (formats, bytes.data, size, &refusal);
    // A recognised WAV or AIFF image that no reader accepts stops here with its reason kept. Other
    // bytes go on to the raw float path, and clearing the refusal keeps the caller from reporting
    // them as an error.
    if (reader == nullptr && IsChunkedAudioImage (bytes.data, size))
        return samples;
    refusal.clear();
    if (reader != nullptr)
    {
        const int channels = (int) std::max (1u, reader->numChannels);
        const int n = (int) std::clamp<juce::int64> (reader->lengthInSamples, 0, kMaxImportSamples);
        juce::AudioBuffer<float> buffer (channels, std::max (n, 1));
        buffer.clear();
        if (n > 0)
            reader->read (&buffer, 0, n, 0, true, true);
        samples.assign ((size_t) n, 0.0f);
        // Dividing each channel by the channel count makes the mono signal an average, so it
        // cannot exceed the loudest channel.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                samples[(size_t) i] += buffer.getSample (c, i) / (float) channels;
        const double ratio = reader->sampleRate > 0.0 ? reader->sampleRate / engineRate : 1.0;
        if (n > 0 && std::abs (ratio - 1.0) > 1.0e-6 && std::isfinite (ratio))
        {
            // The ratio is input samples per output sample: a 48000 Hz file at a 44100 Hz engine
            // has ratio 1.088, so 48000 samples become about 44100.
            const int outCount = (int) std::clamp<double> (std::floor (n / ratio), 0.0, (double) kMaxImportSamples);
            // The interpolator reads a few samples beyond the last one it is asked for.
            samples.resize ((size_t) n + 16, 0.0f);
            std::vector<float> resampled ((size_t) outCount);
            juce::LagrangeInterpolator interpolator;
            interpolator.process (ratio, samples.data(), resampled.data(), outCount);
            samples.swap (resampled);
        }
    }
    else
    {
        // One to three bytes left over at the end do not make a sample and are dropped.
        const int64_t n = std::min<int64_t> (bytes.size / 4, kMaxImportSamples);
        samples.resize ((size_t) n);
        for (int64_t i = 0; i < n; ++i)
        {
            const uint8_t* b = bytes.data + i * 4;
            // Building the word byte by byte gives the same value on a host of either byte order,
            // and the copy below reinterprets its bits without breaking the aliasing rules.
            const uint32_t word = (uint32_t) b[0] | (uint32_t) b[1] << 8 | (uint32_t) b[2] << 16 | (uint32_t) b[3] << 24;
            float v;
            std::memcpy (&v, &word, 4);
            samples[(size_t) i] = v;
        }
    }
    for (float& v : samples)
        if (! std::isfinite (v))
            v = 0.0f;
    return samples;
}
} // namespace

LiveTracksModule::LiveTracksModule (ModuleAPI& moduleApi, int maxTakeSeconds, const LoadData& data)
    : OstinelModule (moduleApi, kindAudioEffect),
      laneA (new float[kLaneSize] {}),
      laneB (new float[kLaneSize] {}),
      maxSeconds (maxTakeSeconds),
      shown (std::make_unique<Shown>())
{
    // Reserved here so that up to 128 controllers fit without the vector growing later.
    ownFrame.controllers.reserve (128);
    // The defaults go in before loading, so they cannot overwrite what the settings bring.
    resetSwitches();
    for (int p : { kPlay, kRecord, kKnob, kRecordInputA, kRecordInputB })
        api->SetParameterType (0, p, 3);
    for (int p : { kPlayInputA, kPlayInputB })
        api->SetParameterType (0, p, 2);

    // The settings come first. The binary state is tried only when there are none or when Load
    // returns false, as it does for a take file of the wrong version.
    if (! (data.settings != nullptr && Load (data)) && data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
}

LiveTracksModule::~LiveTracksModule() = default;

std::string LiveTracksModule::LoadResource (const void*)
{
    return "no resources accepted";
}

void LiveTracksModule::Prepare (bool, int sampleRateIn, int blockSize)
{
    // A rate of zero or less leaves the earlier values in place, since the block time and the beat
    // arithmetic divide by the rate.
    if (sampleRateIn <= 0)
        return;
    rate = sampleRateIn;
    blockMsDouble = blockSize * 1000.0 / sampleRateIn;
    blockMs = (float) blockMsDouble;
}

std::string LiveTracksModule::TakeFileName()
{
    // Save writes this name into the patch text, so Load reads it from there instead of building
    // it again.
    return "looper " + std::to_string ((int) api->GetHost()) + ".bin";
}

//==============================================================================
void LiveTracksModule::clearTake()
{
    noteCount = 0;
    ++notesVersion;
    // With its count at 0 a recorder leaves no note behind when finishRecorder closes it.
    for (auto& r : recorders)
        r.count = 0;
    length = 0;
    std::fill_n (laneA.get(), kLaneSize, 0.0f);
    std::fill_n (laneB.get(), kLaneSize, 0.0f);
    // No note points into the arena any more.
    arena.Rewind();
}

void LiveTracksModule::followPlay (double play)
{
    // A value of exactly 0.5 changes nothing, so the previous state holds.
    if (play < 0.5)
        playing = 0;
    else if (play > 0.5)
        playing = 1;
}

void LiveTracksModule::finishTake (double tempo, double blocksPerBeat)
{
    // The take is rounded to whole beats and then converted to blocks: 7.8 beats become 8, and at
    // 172.27 blocks per beat the length is 1378. A take stopped before its start can come out
    // negative, which playback, saving and wrapNegativeStarts treat as no loop.
    length = (int) std::clamp (std::floor (std::floor (lastRecordedBeat - takeStart + 0.5) * blocksPerBeat + 0.5), -1.0e9, 1.0e9);
    lastRecordedBeat = 0.0;
    sampleRate = (int) std::floor (rate + 0.5);
    // The stored tempo is at least 10, so converting the length back to beats never divides by a
    // zero tempo.
    bpm = tempo < 11.0 ? 10.0 : tempo;
    recording = 0;
}

void LiveTracksModule::wrapNegativeStarts()
{
    // Without a loop to wrap into, notes before the take's start cannot sound: they go.
    int kept = 0;
    // Survivors are compacted in place: kept never runs ahead of i, so no unread note is
    // overwritten.
    for (int i = 0; i < noteCount; ++i)
    {
        LooperNote note = notes[(size_t) i];
        if (note.start < 0)
        {
            if (length <= 0)
                continue;
            // Adds the smallest number of whole loops that makes the start non-negative. With
            // length 100, -4 becomes 96, and -250 takes three loops to reach 50.
            note.start += ((-note.start + length - 1) / length) * length;
        }
        notes[(size_t) kept++] = note;
    }
    noteCount = kept;
    ++notesVersion;
}

void LiveTracksModule::finishRecorder (LooperVoiceRecorder& r)
{
    // A voice that does not fit, in the note list or in the arena, is dropped whole rather than
    // cut short. The recorder is released at the end in either case.
    if (r.count > 0 && r.start > 0 && noteCount < kMaxNotes && arena.Available() > kNoteEntryBytes * (size_t) r.count)
    {
        LooperNote note;
        // The note begins four blocks before the position where its voice was first seen. A start
        // of 2 becomes -2, which is the case wrapNegativeStarts moves to the loop's end.
        note.start = r.start - 4;
        note.count = r.count;
        note.pitch = arena.AllocateFloats ((size_t) r.count);
        note.level = arena.AllocateFloats ((size_t) r.count);
        note.partials = static_cast<float*> (arena.Allocate ((size_t) r.count * LooperNote::kPartialFloats * sizeof (float)));
        if (note.pitch != nullptr && note.level != nullptr && note.partials != nullptr)
        {
            std::copy_n (r.pitch, r.count, note.pitch);
            std::copy_n (r.level, r.count, note.level);
            for (int e = 0; e < r.count; ++e)
            {
                float* entry = note.partials + e * LooperNote::kPartialFloats;
                // Slot 0 is set to 0 and the amplitudes follow from slot 1, which is why playBack
                // reads them at k + 1.
                entry[0] = 0.0f;
                std::copy_n (r.partials[e], kNumPartials, entry + 1);
            }
            notes[(size_t) noteCount++] = note;
            ++notesVersion;
        }
    }
    r.Free();
}

void LiveTracksModule::recordFrame (const OstinelFrame& in, bool isRecording, int position)
{
    // Marks the recorders whose voice is still in the frame. Outside recording nothing is marked,
    // so the loop below closes all of them and the call serves to end a take.
    bool marked[kNumRecorders] {};
    if (isRecording)
        for (int r = 0; r < kNumRecorders; ++r)
            for (int v = 0; v < in.numVoices && v < OstinelFrame::kMaxVoices; ++v)
                if (recorders[(size_t) r].voiceId != 0 && recorders[(size_t) r].voiceId == in.voices[v].id)
                    marked[r] = true;
    // Ended voices are closed before new ones look for a recorder, so a released recorder can be
    // used again within the same frame.
    for (int r = 0; r < kNumRecorders; ++r)
        if (! marked[r])
            finishRecorder (recorders[(size_t) r]);
    if (! isRecording)
        return;
    for (int v = 0; v < in.numVoices && v < OstinelFrame::kMaxVoices; ++v)
    {
        const auto& voice = in.voices[v];
        LooperVoiceRecorder* target = nullptr;
        // A voice already being recorded must be found first; taking a free recorder straight away
        // would split it over two notes. A voiceId of 0 marks a recorder as free.
        for (auto& r : recorders)
            if (r.voiceId != 0 && r.voiceId == voice.id)
                target = &r;
        if (target == nullptr)
            for (auto& r : recorders)
                if (r.voiceId == 0)
                {
                    target = &r;
                    r.voiceId = voice.id;
                    r.start = position;
                    r.count = 0;
                    break;
                }
        // With all recorders taken, the voice is left out of this block. It is tried again in the
        // next one and then starts at that later position.
        if (target != nullptr)
            target->Append (voice, scale);
    }
}

bool LiveTracksModule::covers (const LooperNote& note, int span, float& p) const
{
    // Start and width become fractions of the loop, and the phase is tested as it is and one loop
    // later. With span 100, a note at 90 of 20 blocks covers 0.9 to 1.1, so phase 0.055 matches as
    // p = 1.055. The second test also catches negative phases: -0.25 is looked up as 0.75.
    const float s = (float) ((double) note.start / span);
    const float w = (float) ((double) note.count / span);
    if (s <= loopPhase && loopPhase < s + w)
        p = loopPhase;
    else if (s <= loopPhase + 1.0f && loopPhase + 1.0f < s + w)
        p = loopPhase + 1.0f;
    else
        return false;
    return true;
}

int LiveTracksModule::findVoiceNote (int32_t voiceId) const
{
    // The result is a position in the table, not a note index; the note is in the entry's own
    // field.
    for (int i = 0; i < voiceToNoteCount; ++i)
        if (voiceToNote[(size_t) i].voiceId == voiceId)
            return i;
    return -1;
}

void LiveTracksModule::eraseVoiceNote (int32_t voiceId)
{
    const int i = findVoiceNote (voiceId);
    if (i < 0)
        return;
    // Closing the gap keeps the entries in use at the front, where the searches up to
    // voiceToNoteCount expect them.
    for (int j = i + 1; j < voiceToNoteCount; ++j)
        voiceToNote[(size_t) (j - 1)] = voiceToNote[(size_t) j];
    --voiceToNoteCount;
}

void LiveTracksModule::playBack (const OstinelFrame& in, int span)
{
    ownFrame.CopyControllersFrom (in);
    ownFrame.durationInMs = in.durationInMs;

    // First pass: voices already sounding move on to the entry under the phase. One that stays
    // unmarked has no note to follow and is removed below.
    bool marked[OstinelFrame::kMaxVoices] {};
    if (span > 0)
        for (int v = 0; v < ownFrame.numVoices && v < 8; ++v)
        {
            auto& voice = ownFrame.voices[v];
            const int entry = findVoiceNote (voice.id);
            const int index = entry >= 0 ? voiceToNote[(size_t) entry].note : -1;
            // The table can outlive the notes: clearTake empties the list but not the table, so an
            // index beyond the list counts as no note.
            if (index < 0 || index >= noteCount)
                continue;
            const LooperNote& note = notes[(size_t) index];
            float p = 0.0f;
            if (! covers (note, span, p))
                continue;
            marked[v] = true;
            const float s = (float) ((double) note.start / span);
            const float w = (float) ((double) note.count / span);
            // The position within the note picks the entry: with s = 0.9, w = 0.2, 20 entries and
            // p = 1.055, 15.5 truncates to entry 15. Float rounding can reach the count itself,
            // hence the range test.
            const int e = (int) std::trunc ((float) note.count * (p - s) / w);
            if (e >= 0 && e < note.count)
            {
                const float* partials = note.PartialEntry (e);
                voice.Update (0.0f, note.pitch[e], note.level[e], BrightnessOfAmplitudes (partials));
                for (int k = 0; k < kNumPartials; ++k)
                    voice.partials[k].amplitude = partials[k + 1];
            }
            else
            {
                // Outside the entries the voice still gets an update, with level and partials at
                // zero, instead of reading past the arrays.
                voice.Update (0.0f, 0.0f, 0.0f, 0.0f);
                for (auto& partial : voice.partials)
                    partial.amplitude = 0.0f;
            }
        }
    // Going downwards keeps marked in step with the voices not yet visited. The table entry is
    // erased first because it is found by the id of the voice about to go.
    for (int v = ownFrame.numVoices - 1; v >= 0; --v)
        if (! marked[v])
        {
            eraseVoiceNote (ownFrame.voices[v].id);
            ownFrame.RemoveVoiceAt (v);
        }
    // Without a loop nothing was marked, so the voices are all gone by now and none may start.
    if (span <= 0)
        return;

    // Second pass: a covered note that no voice plays gets a new one. It begins with the note's
    // first entry even when the phase lands in its middle; the next block's first pass jumps to
    // the right entry.
    for (int n = 0; n < noteCount; ++n)
    {
        const LooperNote& note = notes[(size_t) n];
        float p = 0.0f;
        if (! covers (note, span, p))
            continue;
        bool playingAlready = false;
        // Looking the note up by index keeps it from being started again in each block it covers.
        for (int i = 0; i < voiceToNoteCount; ++i)
            playingAlready = playingAlready || voiceToNote[(size_t) i].note == n;
        if (playingAlready)
            continue;
        const float firstPitch = note.count > 0 ? note.pitch[0] : 0.0f;
        const int noteNumber = (int) std::floor (firstPitch + 0.5f);
        const float level = note.count > 0 ? std::max (note.level[0], 1.0f) : 1.0f;
        const float brightness = note.count > 0 ? BrightnessOfAmplitudes (note.PartialEntry (0)) : 0.0f;
        // The negated comparison also refuses a level that is not a number. A note refused here is
        // tried again in the next block while the phase still covers it.
        if (! (level <= 10000.0f) || noteNumber < 2 || noteNumber > 127 || ownFrame.numVoices >= 8
            || voiceToNoteCount >= (int) voiceToNote.size())
            continue;
        auto& voice = ownFrame.voices[ownFrame.numVoices++];
        voice = OstinelFrame::Voice (NextVoiceId(), noteNumber, (float) noteNumber, level, 0.5f, false, -1);
        // The update below counts the age up again, so the voice leaves this block at age 1, which
        // UpdateVoiceState takes as the sign of a new voice.
        voice.age -= 1;
        voice.Update (0.0f, firstPitch, level, brightness);
        for (int k = 0; k < kNumPartials; ++k)
            voice.partials[k].amplitude = note.count > 0 ? note.PartialEntry (0)[k + 1] : 0.0f;
        voiceToNote[(size_t) voiceToNoteCount++] = { voice.id, n };
    }
}

OstinelFrame* LiveTracksModule::ProcessFrame (OstinelFrame* in)
{
    // Dekker-style hand-over with the import: announce the block, then look at `busy`.
    inBlock.store (true);
    // The import raises busy before it looks at inBlock, so at least one side sees the other. When
    // both do, the block gives way and passes its input through.
    if (in == nullptr || busy.load() != 0)
    {
        inBlock.store (false);
        return in;
    }
    if (saving.load() != 0)
    {
        // Save is reading the take: the block goes out as the last one did, nothing moves.
        OstinelFrame* out = recording == 0 && playing != 0 ? &ownFrame : in;
        inBlock.store (false);
        return out;
    }

    const TransportInfo transport = api->GetTransport();
    const double beat = std::isfinite (transport.ppqPosition) ? transport.ppqPosition : 0.0;
    // A tempo below 1 would make every position infinite.
    const double tempo = std::max (1, transport.tempo);
    currentBeat = (float) beat;
    const double blocksPerBeat = BlocksPerBeat (rate, tempo);
    const double play = processing != nullptr ? processing[kPlay].Value() : 1.0;
    const double rec = processing != nullptr ? processing[kRecord].Value() : 0.0;

    // The exchange takes the request back as it reads it, so one request clears one time.
    if (clearRequest.exchange (0) != 0)
    {
        clearTake();
        playing = 0;
        recording = 0;
    }
    if (rec < 0.5)
        waitForRecordOff = false;
    if (recording == 0)
    {
        if (transport.playing && rec > 0.5 && ! waitForRecordOff)
        {
            clearTake();
            // Rounds to the nearest multiple of four beats: beat 5.9 starts the take at 4, beat
            // 6.1 at 8. In the second case the position is negative until beat 8, and the test
            // further down records nothing.
            takeStart = 4.0f * (float) std::floor (0.25 * beat + 0.5);
            recording = 1;
        }
        else
            followPlay (play);
    }
    else
    {
        // Beats to seconds at the current tempo: 32 beats at 120 bpm are 16 seconds.
        const double elapsed = (beat - takeStart) * 60.0 / tempo;
        if (elapsed > maxSeconds)
        {
            finishTake (transport.tempo, blocksPerBeat);
            wrapNegativeStarts();
            // The face switches RECORD off in the drawing row; until then no new take starts.
            recordOffRequest.store (true);
            waitForRecordOff = true;
        }
        else if (! transport.playing || rec < 0.5)
        {
            finishTake (transport.tempo, blocksPerBeat);
            wrapNegativeStarts();
        }
        else
            followPlay (play);
    }

    const double sinceStart = beat - takeStart;
    // Clamped before the cast, because converting a double beyond the range of int is undefined.
    const double positionValue = std::clamp (std::floor (blocksPerBeat * sinceStart + 0.5), -1.0e9, 1.0e9);
    const int position = (int) positionValue;
    // While recording, the span is the take's length so far; afterwards it is the fixed loop
    // length.
    const int span = recording != 0
                         ? (int) std::clamp (std::floor ((float) blocksPerBeat * (float) sinceStart + 0.5f), -1.0e9f, 1.0e9f)
                         : length;
    const double takeBlocksPerBeat = bpm == 0.0 ? 1000.0 : BlocksPerBeat (rate, bpm);
    // The length is turned into beats at the take's own tempo, so the loop keeps to the host's
    // beat when the tempo changes. 1378 blocks at 172.27 per beat are 8 beats, and 10 beats after
    // the start the phase is 0.25.
    loopPhase = recording != 0 || length <= 0 ? 0.0f
                                              : Fraction ((float) sinceStart / ((float) length / (float) takeBlocksPerBeat));
    if (! std::isfinite (loopPhase))
        loopPhase = 0.0f;
    lastPosition = (float) positionValue;
    lastBlocksPerBeat = (float) blocksPerBeat;
    lastTakeBlocksPerBeat = (float) takeBlocksPerBeat;

    if (position >= 0)
    {
        recordFrame (*in, recording != 0, position);
        if (recording != 0)
        {
            lastRecordedBeat = beat;
            int largest = 0;
            for (const auto& r : recorders)
                largest = std::max (largest, (int) r.count);
            // True while the longest recording has a single entry and no note is stored, so the
            // start can still move without leaving earlier entries behind.
            if (beat > 4.0 && noteCount == 0 && largest == 1)
            {
                // The take begins at the bar of its first note.
                takeStart = 4.0f * (float) std::trunc (0.25 * beat);
                // Positions count from the take's start, so they are worked out again after it
                // moves. A first note at beat 21.5 puts the start at 20, and at 172.27 blocks per
                // beat the recorder starts at 258.
                for (auto& r : recorders)
                    if (r.count == 1)
                        r.start = (int) std::floor (blocksPerBeat * (beat - takeStart) + 0.5);
            }
        }
    }

    // Runs even when playback is off, so ownFrame follows the loop and switching playback on picks
    // it up at the current place.
    playBack (*in, span);

    // clang-format off
    OstinelFrame* out = recording != 0 ? in : playing != 0 ? &ownFrame : in;
    // clang-format on
    inBlock.store (false);
    return out;
}

void LiveTracksModule::ObserveFrame (OstinelFrame*)
{
    inBlock.store (true);
    // A skipped block leaves the previous snapshot as it was.
    if (busy.load() != 0 || saving.load() != 0)
    {
        inBlock.store (false);
        return;
    }
    Shown& s = *shown;
    s.length = length;
    s.takeStart = takeStart;
    s.currentBeat = currentBeat;
    s.loopPhase = loopPhase;
    s.recording = recording != 0;
    s.position = lastPosition;
    s.blocksPerBeat = lastBlocksPerBeat;
    s.takeBlocksPerBeat = lastTakeBlocksPerBeat;
    // The notes only after they changed: a long list costs nothing per block.
    if (s.notesVersion != notesVersion)
    {
        s.notesVersion = notesVersion;
        s.numNotes = noteCount;
        for (int i = 0; i < noteCount; ++i)
        {
            const LooperNote& note = notes[(size_t) i];
            // The pitch halfway through stands for the whole note.
            const float mid = note.count > 0 ? note.pitch[note.count / 2] : 0.0f;
            s.notes[(size_t) i] = { note.start, note.count, ScaleStepPosition (scale, mid), PitchClass (mid) };
        }
    }
    // Open recorders grow from block to block, so unlike the notes they are copied anew each time.
    s.numRecorders = 0;
    for (const auto& r : recorders)
        if (r.voiceId != 0 && r.count > 0)
        {
            const float mid = r.pitch[r.count / 2];
            s.recorders[(size_t) s.numRecorders++] = { r.start, r.count, r.scaleStep[r.count / 2], PitchClass (mid) };
        }
    inBlock.store (false);
}

void LiveTracksModule::ApplyRecordOff()
{
    // The exchange comes first, so the request is used up even when there are no modulations to
    // set.
    if (recordOffRequest.exchange (false) && modulations != nullptr)
        modulations[kRecord].SetValue (0.0f);
}

//==============================================================================
bool LiveTracksModule::Save (ByteBuffer& text, FileTree* patchFolder)
{
    if (patchFolder == nullptr)
        return false;
    // Hold the take still while it is read (blocks meanwhile repeat their last output).
    const std::lock_guard<std::mutex> hold (holdLock);
    // The flag goes up before the wait. The other way round, a new block could start between the
    // two and read or change the take during the save.
    saving.store (1);
    while (inBlock.load())
        std::this_thread::yield();
    const int savedLength = length;
    ByteBuffer take;
    if (savedLength > 0)
        WriteTakeFile (take, notes.data(), noteCount, savedLength, laneA.get(), laneB.get());
    // These values belong to the take just written, so they are read before the blocks are let go.
    text.WriteKeyInt ("length : ", savedLength, true);
    text.WriteKeyInt ("samplerate : ", sampleRate, true);
    text.WriteKeyFloat ("bpm : ", (float) bpm, true);
    // The take is now in its own buffer, so blocks can go on while the file is written.
    saving.store (0);

    text.WriteKeyInt ("buffersize : ", 128, true);
    // clang-format off
    const std::pair<int, const char*> cables[] { { kPlay, "playback" }, { kRecord, "record" },
                                                 { kRecordInputA, "inputA" }, { kRecordInputB, "inputB" } };
    // clang-format on
    for (const auto& [index, key] : cables)
        if (modulations != nullptr && modulations[index].kind == ModulationDesc::SOURCED)
            SaveParameter (text, key, index);
    // Tests the copied length, because the member may have changed since the blocks were released.
    if (savedLength > 0)
    {
        const std::string name = TakeFileName();
        // The key is written only when the file was, so the text does not name a take that could
        // not be stored.
        if (patchFolder->WriteFile (name, take))
            text.WriteKeyText ("notes : ", "\"" + name + "\"", true);
    }
    return true;
}

bool LiveTracksModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    const TextTreeNode& tree = *data.settings;
    length = std::max (0, tree.GetChildInt ("length", 0));
    sampleRate = tree.GetChildInt ("samplerate", 0);
    bpm = tree.GetNumber ("bpm", 0.0);
    // Written as a negation so that a tempo that is not a number is replaced too.
    if (! (bpm > 0.0))
        bpm = 10.0;
    (void) tree.GetChildInt ("buffersize", 256);

    for (const auto& child : tree.children)
    {
        const std::string& key = child->key;
        if (key == "notes")
        {
            // An entry of another shape is skipped, and the remaining keys are still read.
            if (child->childCount() != 1)
                continue;
            std::string name = child->children.front()->key;
            if (! StripQuotes (name))
                continue;
            if (name.size() > 3 && EndsWith (name, ".bin"))
            {
                if (data.resources == nullptr)
                    continue;
                ByteBuffer bytes;
                // An empty result from ReadFile means success; any other text is an error.
                if (data.resources->ReadFile (name, bytes).empty())
                {
                    // The reader counts in a copy, so noteCount keeps its old value unless the
                    // whole file was accepted.
                    int count = noteCount;
                    const auto status = ReadTakeFile (bytes.data, (size_t) std::max (bytes.size, 0), arena, notes.data(),
                                                      kMaxNotes, count, laneA.get(), laneB.get());
                    // Returning false lets the constructor fall back to the binary state.
                    if (status == TakeFileStatus::wrongVersion)
                        return false;
                    if (status == TakeFileStatus::ok)
                    {
                        noteCount = count;
                        ++notesVersion;
                        continue;
                    }
                }
                // Reached when the file could not be read or its content was not accepted. The
                // name shows the problem, and loading goes on with the other keys.
                api->SetPatchName ("Cannot load file: " + name);
            }
            else if (EndsWith (name, ".wav") || EndsWith (name, ".aif") || EndsWith (name, ".caf") || EndsWith (name, ".mp3"))
                ImportAudio (name);
        }
        else if (key == "playback")
            LoadParameter (*child, kPlay, ModulationDesc());
        else if (key == "record")
            LoadParameter (*child, kRecord, ModulationDesc());
        else if (key == "inputA")
            LoadParameter (*child, kRecordInputA, ModulationDesc());
        else if (key == "inputB")
            LoadParameter (*child, kRecordInputB, ModulationDesc());
    }
    return true;
}

//==============================================================================
void LiveTracksModule::ImportAudio (const std::string& fileName)
{
    // Keeps an import and a save from overlapping. The mutex is not recursive, so a caller such as
    // Load must not hold it.
    const std::lock_guard<std::mutex> hold (holdLock);
    // From here ProcessFrame passes its input through, and once the wait ends the take belongs to
    // this function until busy drops.
    busy.store (1);
    while (inBlock.load())
        std::this_thread::yield();

    ByteBuffer bytes;
    std::string refusal;
    std::vector<float> samples;
    // Names come from patch text: only files inside the data folder.
    const bool loaded = IsContainedRelativePath (fileName) && LoadAppDataFile (fileName, bytes, kMaxMediaContentBytes).empty();
    if (loaded)
        samples = DecodeSamples (bytes, rate, refusal);
    // A refused file leaves the existing take untouched, since clearing happens only in the branch
    // below. A file that could not be read leaves it too, without a message.
    if (! refusal.empty())
        api->PostMessage ("Cannot import " + fileName + ": " + refusal + ".");
    else if (loaded)
    {
        clearTake();

        // The tracker declares its instrument and range to the player: what the patch had stays.
        const int32_t kind = api->GetInstrumentKind();
        const TrackingRange range = api->GetTrackingRange();
        auto tracker = CreateImportTracker (*api);
        api->SetInstrumentKind (kind);
        api->SetTrackingRange (range.lowest, range.highest);
        // The old take is already cleared, so the module ends up empty. This return must lower
        // busy itself, or ProcessFrame would go on passing its input through.
        if (tracker == nullptr)
        {
            resetSwitches();
            busy.store (0);
            return;
        }
        tracker->PrepareWorker ((int) rate);

        OstinelFrame frame;
        // The length of 256 samples at 44100 Hz: 256 / 44100 s = 5.805 ms. This frame takes the
        // place of a tracked one when the tracker returns none.
        frame.durationInMs = 5.804989f;
        AudioBus bus;
        bus.sampleCount = kImportBlock;
        auto& mono = bus.MakeMono();
        mono.count = kImportBlock;
        int blocks = 0;
        for (size_t at = 0; at < samples.size() && blocks < kMaxImportBlocks; at += kImportBlock, ++blocks)
        {
            // The last block is completed with silence.
            const size_t n = std::min<size_t> (kImportBlock, samples.size() - at);
            std::fill (std::copy_n (samples.begin() + (std::ptrdiff_t) at, n, mono.samples), mono.samples + kImportBlock, 0.0f);
            const OstinelFrame* tracked = tracker->ProcessBlock256 (bus);
            const OstinelFrame& f = tracked != nullptr ? *tracked : frame;
            // One tracked block spans two playback blocks of 128 samples.
            recordFrame (f, true, 2 * blocks);
            recordFrame (f, true, 2 * blocks + 1);
        }
        tracker.reset();
        // Counted in playback blocks, two for each tracked one, and not rounded to whole beats as
        // finishTake does.
        length = 2 * blocks;
        sampleRate = 44100;
        const int tempo = api->GetTransport().tempo;
        bpm = tempo < 11 ? 10.0 : (double) tempo;
        // Voices still sounding at the end of the file have open recorders. They become notes
        // before the wrap, which looks only at stored notes.
        for (auto& r : recorders)
            finishRecorder (r);
        wrapNegativeStarts();
    }
    resetSwitches();
    // Lowered last, so no block sees a half-built take.
    busy.store (0);
}

void LiveTracksModule::resetSwitches()
{
    if (modulations == nullptr)
        return;
    modulations[kPlay].SetValue (1.0f);
    modulations[kRecord].SetValue (0.0f);
    modulations[kStop].SetValue (0.0f);
    modulations[kKnob].SetValue (0.5f);
    // Relies on the parameter indices from kRecordInputA to kPlayInputB being consecutive.
    for (int p = kRecordInputA; p <= kPlayInputB; ++p)
        modulations[p].SetValue (0.0f);
}
} // namespace strumvex::LiveTracks
