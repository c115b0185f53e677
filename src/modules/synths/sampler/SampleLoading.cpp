/*
 * Fills the regions of a sample group with audio and fits that audio to a playback rate.
 * LoadGroupAudio resolves and checks each path, opens a reader and passes it to LoadRegionAudio,
 * which reads the frames and rebases the region's positions to its own first frame.
 * ConvertRegionsToRate then resamples regions through ResampleRegion, and MeasureRegionLevels
 * derives a level from the samples held, so both need loaded regions. A region whose sampleRate is
 * 0 and whose left channel is null is silent: it keeps its place in the group, and the later steps
 * pass over it.
 */
#include "modules/synths/sampler/SampleLoading.h"

#include "media/MediaFileReader.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/synths/sampler/readers/SfzReader.h"
#include "dsp/FFT.h"
#include "settings/TextConversion.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace strumvex
{
namespace
{
using Channel = std::vector<float>;

// Makes the region silent but leaves its positions alone, so rebase can still work on them. The
// zero rate is the mark that ConvertRegionsToRate and MeasureRegionLevels test.
void dropAudio (SampleRegion& region)
{
    region.sampleRate = 0.0f;
    region.left.reset();
    region.right.reset();
}

bool holdsOvers (const Channel& channel, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        if (std::abs (channel[(size_t) i]) > 1.0f)
            return true;
    return false;
}

// Positions counted from the new start s; the loop is kept inside the frames that were read.
void rebase (SampleRegion& region, int64_t count)
{
    // Saved first because region.start is set to 0 below. With start 1000, end 4000 and loop 1500
    // to 3000, the result is start 0, end 3000 and loop 500 to 2000. A loop of 0 to 0 means none
    // and is not shifted.
    const int32_t s = region.start;
    if (region.loopStart == 0 && region.loopEnd == 0)
    {
    }
    else if (region.loopStart >= s && region.loopStart < region.loopEnd)
    {
        region.loopStart -= s;
        region.loopEnd -= s;
    }
    else
    {
        // A loop that begins before the region starts at its first frame instead: start 1000 with
        // loop 200 to 3000 becomes 0 to 2000.
        region.loopStart = 0;
        if (s < region.loopEnd)
            region.loopEnd -= s;
    }
    region.end -= s;
    region.start = 0;
    if (count <= (int64_t) region.loopStart + kRegionPadding)
        region.loopStart = 0;
    if (region.loopEnd > count)
        region.loopEnd = (int32_t) count;
}

// The path with "." and ".." resolved and symbolic links followed as far as they exist.
std::filesystem::path canonical (const std::string& path)
{
    // The error_code overload keeps a file system failure from throwing; the path is then only
    // normalised as text, without following links.
    std::error_code error;
    auto result = std::filesystem::weakly_canonical (std::filesystem::path (path), error);
    return error ? std::filesystem::path (path).lexically_normal() : result;
}

// Compares whole path components rather than characters, so /a/bc is not inside /a/b. The folder
// itself does not count as inside: a component must remain after the folder's last one.
bool isInside (const std::filesystem::path& file, const std::filesystem::path& folder)
{
    if (folder.empty())
        return false;
    auto f = file.begin();
    for (auto p = folder.begin(); p != folder.end(); ++p, ++f)
    {
        if (p->empty() && std::next (p) == folder.end())
            return f != file.end(); // a folder given with a trailing separator
        if (f == file.end() || *f != *p)
            return false;
    }
    return f != file.end();
}

// Both sides go through canonical, so a link inside the instrument's folder is judged by where it
// leads. Empty entries in the allowed list are skipped.
bool isAllowed (const juce::File& file, const juce::File& instrumentFolder, const std::vector<juce::File>& allowed)
{
    const auto path = canonical (file.getFullPathName().toStdString());
    if (isInside (path, canonical (instrumentFolder.getFullPathName().toStdString())))
        return true;
    for (const auto& folder : allowed)
        if (folder != juce::File() && isInside (path, canonical (folder.getFullPathName().toStdString())))
            return true;
    return false;
}

// The region's samples through a 4th-order Lagrange interpolator that advances r source frames per
// output; the first pad outputs (the interpolator's delay) are dropped.
std::shared_ptr<Channel> resampleChannel (const Channel& source, double r, int pad, int64_t n)
{
    // Returns n + 1 frames. With r = 0.5 the caller passes pad = 4, so for n = 1000 it produces
    // 1005 frames and keeps the 1001 from index 4 on.
    juce::LagrangeInterpolator interpolator;
    const auto produced = (size_t) (n + pad + 1);
    Channel out (produced);
    // Beyond the source the interpolator reads zeros, however far a high step reaches.
    interpolator.process (r, source.data(), out.data(), (int) produced, (int) source.size(), 0);
    auto channel = std::make_shared<Channel> (out.begin() + pad, out.begin() + pad + (size_t) n + 1);
    return channel;
}

// Second-order Butterworth low-pass at w of the rate over the first n frames.
void lowPass (Channel& channel, double w, int64_t n)
{
    // w is the cutoff divided by the sample rate, held to at least 0.001 because the tangent of 0
    // would make c infinite. The coefficients below give a gain of 1 at zero frequency.
    const double angle = w <= 0.001 ? 0.001 * juce::MathConstants<double>::pi : w * juce::MathConstants<double>::pi;
    const double c = 1.0 / std::tan (angle);
    const double a0 = 1.0 / (1.0 + std::sqrt (2.0) * c + c * c);
    const double a1 = 2.0 * a0 * (1.0 - c * c);
    const double a2 = a0 * (1.0 - std::sqrt (2.0) * c + c * c);
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (int64_t i = 0; i < n && i < (int64_t) channel.size(); ++i)
    {
        const double x = channel[(size_t) i];
        double y = a0 * x + 2.0 * a0 * x1 + a0 * x2 - a1 * y1 - a2 * y2;
        // Tiny outputs are zeroed before they enter the feedback state, so a decaying tail ends
        // instead of running on in ever smaller, slow-to-compute numbers.
        if (std::abs (y) < 1e-8)
            y = 0.0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        channel[(size_t) i] = (float) y;
    }
}

int32_t scaled (int32_t value, double r)
{
    // Rounds to the nearest frame. The clamp comes before the cast because a small r can stretch a
    // position past the int32_t range, where the conversion is undefined.
    const double v = std::floor ((double) value / r + 0.5);
    return (int32_t) std::clamp (v, (double) std::numeric_limits<int32_t>::min(), (double) std::numeric_limits<int32_t>::max());
}
} // namespace

bool LoadRegionAudio (SampleRegion& region, juce::AudioFormatReader& reader)
{
    // An end of 0 means up to the end of the file: start 1000 in a file of 5000 frames gives end
    // 5000 and count 4000.
    int64_t end = region.end;
    if (end == 0)
        end = std::min<int64_t> (reader.lengthInSamples, std::numeric_limits<int32_t>::max());
    // The read reaches to loopEnd when the loop runs past the region's end. A false return here
    // leaves the region untouched, since end is still a local.
    const int64_t count = std::max<int64_t> (end, region.loopEnd) - region.start;
    if (region.start < 0 || count <= 0 || count > kMaxRegionAllocation)
        return false;
    region.end = (int32_t) end;

    const int channels = (int) reader.numChannels;
    // Unlike the range check above, these cases, and a failed read, return true with a silent
    // region, so one such sample does not make LoadGroupAudio give up the whole group.
    if (count < 101 || count >= kMaxRegionFrames || channels < 1)
    {
        dropAudio (region);
    }
    else
    {
        // The extra kRegionPadding frames stay zero after the audio. Files with more than two
        // channels give only their first two.
        auto left = std::make_shared<Channel> ((size_t) count + kRegionPadding, 0.0f);
        std::shared_ptr<Channel> right;
        if (channels >= 2)
            right = std::make_shared<Channel> ((size_t) count + kRegionPadding, 0.0f);
        float* destinations[2] = { left->data(), right != nullptr ? right->data() : nullptr };
        if (! reader.read (destinations, right != nullptr ? 2 : 1, region.start, (int) count))
        {
            dropAudio (region);
        }
        else
        {
            region.sampleRate = (float) reader.sampleRate;
            // A file stored as floating point may hold overs: such a channel is not played.
            if (holdsOvers (*left, count))
                left.reset();
            if (right != nullptr && holdsOvers (*right, count))
                right.reset();
            region.left = left;
            // Without a left channel the whole region is silent, even if the right one was good;
            // overs in the right channel alone leave the left in place.
            region.right = left != nullptr ? SampleChannel (right) : SampleChannel();
            if (left == nullptr)
                region.sampleRate = 0.0f;
        }
    }
    rebase (region, count);
    return true;
}

// Works on the regions in place and stops at the first failure, so on false the earlier ones
// already hold audio and rebased positions. Loading the same group object again would read from
// frame 0, because start has been reset. Without an instrument file, only an empty group succeeds.
bool LoadGroupAudio (SampleGroup& group, const std::string& instrumentPath, juce::AudioFormatManager& formats,
                     const std::vector<juce::File>& allowedFolders, std::string* refusal)
{
    const auto instrumentFile = InstrumentPathFile (instrumentPath);
    if (! instrumentFile)
        return group.regions.empty();
    const auto instrumentFolder = instrumentFile->getParentDirectory();
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::File readerFile;
    for (auto& region : group.regions)
    {
        // Sample paths come from the instrument file: text that is not UTF-8 names no file.
        if (region.samplePath.empty() || region.samplePath.find ('\0') != std::string::npos
            || ! juce::CharPointer_UTF8::isValidString (region.samplePath.data(), (int) region.samplePath.size()))
            return false;
        const auto path = ToJuceString (region.samplePath.data(), region.samplePath.size());
        const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : instrumentFolder.getChildFile (path);
        if (! file.existsAsFile() || ! isAllowed (file, instrumentFolder, allowedFolders))
            return false;
        // Consecutive regions cut from one file share its reader. Only the latest is kept, so the
        // order A, B, A opens A twice.
        if (reader == nullptr || file != readerFile)
        {
            std::string why;
            reader = CreateReaderFromFile (formats, file.getFullPathName().toStdString(), &why);
            readerFile = file;
            if (reader == nullptr && ! why.empty() && refusal != nullptr)
                *refusal = "The sample " + file.getFileName().toStdString() + " cannot be played: " + why + ".";
        }
        if (reader == nullptr || ! LoadRegionAudio (region, *reader))
            return false;
    }
    return true;
}

// source and target must be different objects: target.rootKey is written before r is computed from
// source.rootKey. Below 10000 Hz the target stays a plain copy that shares the source's channels.
void ResampleRegion (const SampleRegion& source, SampleRegion& target, int newRootKey, double sampleRate)
{
    target = source;
    if (sampleRate < 10000.0)
        return;
    target.rootKey = newRootKey;
    // r is the number of source frames per output frame. With equal root keys the frequencies
    // cancel: 44100 Hz to 48000 Hz gives 0.91875, so an end of 44100 becomes 48000.
    const double r = (double) (float) (PitchToFrequency (newRootKey) * ((double) source.sampleRate / sampleRate)
                                       / PitchToFrequency (source.rootKey));
    target.sampleRate = (float) sampleRate;
    // The interpolator lags by two source frames, which is 2 / r output frames.
    const int pad = (int) std::floor (2.0 / r + 0.5);
    target.start = scaled (source.start, r);
    target.end = scaled (source.end, r);
    target.loopStart = scaled (source.loopStart, r);
    target.loopEnd = scaled (source.loopEnd, r);
    const int64_t n = std::max<int64_t> (target.end, target.loopEnd);
    if (! (r > 0.0) || ! std::isfinite (r) || n < 1 || n + pad + 1 > kMaxRegionAllocation || source.left == nullptr)
    {
        // Stretched beyond what is allocated: the region keeps its place and plays silence.
        target.left.reset();
        target.right.reset();
        target.sampleRate = 0.0f;
        return;
    }
    auto resample = [&] (const SampleChannel& channel) -> SampleChannel {
        if (channel == nullptr)
            return {};
        auto out = resampleChannel (*channel, r, pad, n);
        // Stretching leaves images above the source's own upper limit, which lies at r / 2 of the
        // new rate: 12000 Hz for r = 0.5 at 48000 Hz.
        if (r < 0.9)
            lowPass (*out, r / 2.0, n);
        return out;
    };
    target.left = resample (source.left);
    target.right = resample (source.right);
}

void ConvertRegionsToRate (std::vector<SampleRegion>& regions, double sampleRate)
{
    for (auto& region : regions)
    {
        // Silent regions are skipped, as their zero rate would make r zero. Rates are compared as
        // whole hertz, so a fraction of a hertz does not cause a resample.
        if (region.sampleRate == 0.0f || std::lround (region.sampleRate) == std::lround (sampleRate))
            continue;
        SampleRegion copy;
        ResampleRegion (region, copy, region.rootKey, sampleRate);
        region = std::move (copy);
    }
}

// Raises each region's level to the strongest frame's square root of summed harmonic magnitudes,
// then clamps it to 0.1 to 100. A higher level already stored is kept up to that limit. Without an
// FFT no level changes.
void MeasureRegionLevels (std::vector<SampleRegion>& regions)
{
    constexpr int size = 2048;
    constexpr int bins = 512;
    std::unique_ptr<FFT> fft (FFT::Create (size, 0));
    if (fft == nullptr)
        return;
    std::vector<float> window (size), frame (size), magnitudes (bins);
    for (int i = 0; i < size; ++i)
        window[(size_t) i] = (float) (25.0 / 46.0 - 21.0 / 46.0 * std::cos (2.0 * juce::MathConstants<double>::pi * i / size));
    for (auto& region : regions)
    {
        if (region.left == nullptr || ! (region.sampleRate > 0.0f))
            continue;
        const auto& left = *region.left;
        const double f0 = PitchToFrequency (std::clamp (region.rootKey, 0, 127));
        int frames = 0;
        // Frames overlap by half, and at most 100 are taken, covering the first 103424 samples. A
        // region of 4096 frames or fewer gets no frame, so its level is only clamped.
        for (int64_t offset = 0; offset + 4096 < region.end && frames < 100; offset += 1024, ++frames)
        {
            if (offset + size > (int64_t) left.size())
                break;
            for (int i = 0; i < size; ++i)
                frame[(size_t) i] = left[(size_t) (offset + i)] * window[(size_t) i];
            fft->ForwardMagnitudes (frame.data(), magnitudes.data(), bins);
            double sum = 0.0;
            for (int h = 1; h <= 11; ++h)
            {
                // Nearest bin to harmonic h: for f0 = 440 at 44100 Hz the first falls in bin 20
                // and the eleventh in bin 225. Harmonics from bin 512 up, a quarter of the sample
                // rate, are left out.
                const double bin = std::floor (h * f0 * size / region.sampleRate + 0.5);
                if (bin >= 0.0 && bin < bins)
                    sum += magnitudes[(size_t) bin];
            }
            if (sum > 0.0)
                region.level = std::max (region.level, (float) std::sqrt (sum));
        }
        region.level = std::clamp (region.level, 0.1f, 100.0f);
    }
}
} // namespace strumvex
