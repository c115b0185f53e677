#pragma once
// The layer of every module host that gives it its own module API side, the entry points of a user
// code library, and plain program and parameter answers (one unnamed program, no parameters). Every
// instance is a ModuleHostProcessor or derived from one. VSTHostProcessor.h gives the threads.
#include "modules/framework/hosting/Effect.h"
#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/api/SecretModuleAPI.h"

#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
class ScriptedProcessor : public Effect
{
public:
    // State holds at most this many parameter values.
    static constexpr int kMaxStateValues = 130;

    ScriptedProcessor (ModuleAPI& hostApi, juce::String name, juce::String description, PluginHostID host);
    ~ScriptedProcessor() override;

    int GetNumPrograms() override { return 1; }
    std::string GetProgramName (int) override { return {}; }
    std::string GetCurrentProgramName() override { return programName; }
    void SetCurrentProgram (int index) override { programName = GetProgramName (index); }
    int GetNumParameters() override { return (int) parameterNames.size(); }
    void GetParameterLayout (int columns, std::vector<int32_t>& layout) override;
    std::string GetParameterName (int index) override;
    double GetParameter (int) override { return 0.0; }
    void SetParameter (int, double) override {}
    std::string GetParameterText (int index) override;
    int Reserved46() override { return 0; }
    // The parameter values as little-endian floats, then the program name and a zero byte.
    void GetState (juce::MemoryBlock& block) override;
    int GetNumPages (int) override { return 6; }
    void GetPluginDescription (juce::PluginDescription& out) override;

    virtual void Reserved51() {} // 51
    // True asks the main component to open the module's own full view.
    virtual bool OpensModuleView (bool b) { return ! b; } // 52
    virtual int GetModuleKind() { return 2; }             // 53

    SecretModuleAPI& GetModuleAPI() { return moduleApi; }

protected:
    SecretModuleAPI moduleApi;
    // A user code library's exports; null for built-in modules.
    CreateQuillmarModuleFunction createEntry = nullptr;
    DestroyQuillmarModuleFunction destroyEntry = nullptr;
    QuillmarModule* module = nullptr;
    // Declared after the module API so that the library is unloaded before the API goes.
    std::unique_ptr<juce::DynamicLibrary> library;
    std::vector<std::string> parameterNames;
    std::string programName;
};
} // namespace strumvex
