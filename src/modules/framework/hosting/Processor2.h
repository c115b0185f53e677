#pragma once
// The interface shared by everything the engine drives: the engine's actors (the engine itself and
// its player) and the host processor of every slot. Defaults answer for what a class leaves out.
// ProcessBlock runs on the audio thread: implementations must not allocate, wait on a lock or do I/O.
#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace strumvex
{
class AudioBus;
struct StereoBlock;

// (controller number, value) pairs of one block, in arrival order.
using ControllerChanges = std::vector<std::pair<int, int>>;

// Second base of every processor; it carries nothing of its own.
class Parameterized
{
public:
    virtual ~Parameterized() = default;
};

class Processor2 : public Parameterized
{
public:
    ~Processor2() override = default;

    virtual std::string GetName() = 0;
    virtual std::string GetDescription();
    virtual int GetNumPrograms() = 0;
    virtual std::string GetProgramName (int index) = 0;
    virtual std::string GetCurrentProgramName();
    virtual void SetCurrentProgram (int index) = 0;
    // Appends the name of every program, in index order.
    virtual void GetProgramNames (std::vector<std::string>& names);
    // Resources are opaque here; a processor that takes one overrides this.
    virtual std::string LoadResource (const void* resource);
    virtual int GetNumParameters() = 0;
    // Appends parameter indexes in `columns` columns: -2 starts a new column, -1 separates within
    // one; fewer parameters than columns are padded with -1 entries. `columns` must be at least 1.
    virtual void GetParameterLayout (int columns, std::vector<int32_t>& layout);
    virtual std::string GetParameterName (int index) = 0;
    virtual double GetParameter (int index) = 0;
    virtual void SetParameter (int index, double value) = 0;
    virtual void Reserved14();
    // Appends each parameter's name; an empty name becomes "Unnamed".
    virtual void GetParameterNames (std::vector<std::string>& names);
    // 1.0 plus the sum of all parameter values.
    virtual double GetParameterSum();
    virtual int Reserved17();
    virtual void GetParameterRange (int index, double& min, double& max, double& step, bool& stepped);
    virtual std::string GetParameterText (int index);
    virtual std::string Reserved20();
    virtual int Reserved21();
    virtual void PrepareProcessing (int sampleRate);
    virtual void SuspendProcessing();
    // One block of the engine (audio thread). Returns -1 unless a processor says otherwise.
    virtual int ProcessBlock (const AudioBus& input, StereoBlock& output, int programChange,
                              const ControllerChanges& controllers, juce::AudioPlayHead* playHead,
                              int blockIndex, int sampleRate, int64_t filePosition, int64_t fileLength,
                              int regionKey);
};
} // namespace strumvex
