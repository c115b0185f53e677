/*
 * Checks what a processor answers when a subclass supplies little more than names, values and
 * programs: layout, collected names, value sum, text and range. The subclass keeps its parameters
 * in two vectors of equal length, and the inherited methods under test reach them through its
 * overridden getters. Layout and parameter names are collected into vectors that already hold an
 * entry, because those methods must append.
 */
#include "modules/framework/hosting/Processor2.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
// A processor with named, valued parameters and programs; everything else is the defaults.
class PlainProcessor : public Processor2
{
public:
    explicit PlainProcessor (std::vector<std::string> parameterNames, std::vector<double> parameterValues = {})
        : names (std::move (parameterNames)), values (std::move (parameterValues))
    {
        // Missing values become 0.0 and surplus ones are cut, so every index that is valid for a
        // name is valid for a value; the getters do not check.
        values.resize (names.size(), 0.0);
    }

    std::string GetName() override { return "plain"; }
    int GetNumPrograms() override { return 2; }
    std::string GetProgramName (int index) override { return "program " + std::to_string (index); }
    void SetCurrentProgram (int) override {}
    int GetNumParameters() override { return (int) names.size(); }
    std::string GetParameterName (int index) override { return names[(size_t) index]; }
    double GetParameter (int index) override { return values[(size_t) index]; }
    void SetParameter (int index, double value) override { values[(size_t) index] = value; }

    std::vector<std::string> names;
    std::vector<double> values;
};

PlainProcessor withParameters (int count) { return PlainProcessor (std::vector<std::string> ((size_t) count, "p")); }
} // namespace

TEST (Processor2, ParameterLayoutFillsColumns)
{
    struct Case
    {
        int parameters, columns;
        std::vector<int32_t> layout;
    };
    // Parameters run down the columns: -1 separates two in the same column, -2 starts the next
    // column, and each column left empty adds one -1. With 7 in 3, the columns hold 0 1 2, 3 4 5
    // and 6; with 2 in 4, they hold 0 and 1, and two empty columns follow.
    const Case cases[] = {
        { 7, 3, { 0, -1, 1, -1, 2, -2, 3, -1, 4, -1, 5, -2, 6 } },
        { 2, 4, { 0, -2, 1, -1, -1 } },
        { 0, 4, { -1, -1, -1, -1 } },
        { 3, 1, { 0, -1, 1, -1, 2 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.parameters << " in " << c.columns);
        auto processor = withParameters (c.parameters);
        std::vector<int32_t> layout { 99 };
        processor.GetParameterLayout (c.columns, layout);
        layout.erase (layout.begin()); // appended, not replaced
        EXPECT_EQ (layout, c.layout);
    }
}

TEST (Processor2, DefaultsForNamesSumsRangesAndText)
{
    PlainProcessor processor ({ "gain", "", "mix" }, { 0.5, 0.25, 2.0 });
    std::vector<std::string> names { "kept" };
    processor.GetParameterNames (names);
    EXPECT_EQ (names, (std::vector<std::string> { "kept", "gain", "Unnamed", "mix" }));
    std::vector<std::string> programs;
    processor.GetProgramNames (programs);
    EXPECT_EQ (programs, (std::vector<std::string> { "program 0", "program 1" }));

    // The sum starts at 1.0, so 1.0 + 0.5 + 0.25 + 2.0 gives 3.75 and no parameters give 1.0.
    EXPECT_EQ (processor.GetParameterSum(), 3.75);
    EXPECT_EQ (withParameters (0).GetParameterSum(), 1.0);
    EXPECT_EQ (processor.GetParameterText (0), "0.500000");
    EXPECT_EQ (processor.GetCurrentProgramName(), "Default");
    EXPECT_EQ (processor.GetDescription(), "");
    EXPECT_EQ (processor.LoadResource (nullptr), "Invalid resource loaded");

    // Each start value differs from the expected result, so an output left unwritten fails.
    double low = -1, high = -1, step = -1;
    bool stepped = true;
    processor.GetParameterRange (0, low, high, step, stepped);
    EXPECT_EQ (low, 0.0);
    EXPECT_EQ (high, 1.0);
    EXPECT_EQ (step, 0.01);
    EXPECT_FALSE (stepped);
}
} // namespace strumvex::test
