/*
 * Checks the way from a command line to a finished run: parsing, error messages and their order,
 * the table of tests, the help text and the reporting of exceptions. The tests build an argv, hand
 * it with a table to launchTest() and compare the exit status and the text captured from the
 * standard streams. Launches end before a real test is made, or go to select(), which takes the
 * runner's place and notes the chosen entry and options in a global. runTest() is driven
 * separately with a scripted test that logs the calls it receives. Messages are compared word for
 * word, so new wording in the launcher needs the same change here.
 */
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "StreamCapture.h"
#include "framework/BenchmarkableTest.h"
#include "framework/CommandLineHelp.h"
#include "framework/program/StandardTests.h"
#include "framework/TestLauncher.h"
#include "tests/BaseBallsSceneTest.h"

using namespace framework;

namespace {

// Builds the text expected for a usage error: the reason, then the short usage. The upper end of
// the range comes from the table and follows it; the rest is fixed and must match the launcher
// character for character.
std::string usage(const std::string& reason) {
    return "Invalid usage! " + reason +
           "\n"
           "Usage: `./apiduel -t T -api API [-m]`\n"
           "  -t T       - test number (in range [1, " +
           std::to_string(standardTests().highestTestNumber()) +
           "])\n"
           "  -api API   - API (`gl` or `vk`)\n"
           "  -m         - run multithreaded version (if exists)\n";
}

// Launches with the real table and the default runner, so the words must lead to an error or to an
// early exit such as -list. The pointers in argv point into words, which must stay unchanged and
// alive until launchTest() returns.
int launch(std::vector<std::string> words) {
    std::vector<const char*> argv{"./apiduel"};
    for (const auto& word : words)
        argv.push_back(word.c_str());
    return launchTest(ArgumentParser(static_cast<int>(argv.size()), argv.data()), standardTests());
}

struct ValidationCase {
    // Becomes part of the test's name, so it must be unique within the table and consist of
    // letters, digits and underscores; Google Test refuses other names.
    std::string name;
    std::vector<std::string> words;
    std::string expectedError;
};

class LaunchValidation : public ::testing::TestWithParam<ValidationCase> {};

// Only combinations that never construct a test: no window is opened here.
TEST_P(LaunchValidation, PrintsTheFirstFailingCheck) {
    const auto& c = GetParam();
    // Both captures are in place before the launch, and their destructors put the streams back
    // even if a check fails.
    StreamCapture err(std::cerr);
    StreamCapture out(std::cout);
    EXPECT_EQ(launch(c.words), exitUsageError);
    // The whole text is compared, so a second message after the expected one fails too.
    EXPECT_EQ(err.text(), c.expectedError);
    EXPECT_EQ(out.text(), "");
}

// Rows with bad optional values use test 3 with -m on OpenGL, which the table lacks: the bad value
// is reported, then the missing test ends the launch before anything is made. Those reports have
// no line break, so the next message follows on the same line. Other rows fix the order of the
// checks: a missing -t comes before a missing -api, and a bad number before a bad API. TestFour
// holds only while the highest test number is below 4.
INSTANTIATE_TEST_SUITE_P(
    Table, LaunchValidation,
    ::testing::Values(
        ValidationCase{"NoArguments", {}, usage("Missing `-t` argument!")},
        ValidationCase{"OnlyT", {"-t", "1"}, usage("Missing `-api` argument!")},
        ValidationCase{"OnlyApiReportsTFirst", {"-api", "gl"}, usage("Missing `-t` argument!")},
        ValidationCase{"TestZero", {"-t", "0", "-api", "gl"}, usage("Invalid test number!")},
        ValidationCase{"TestFour", {"-t", "4", "-api", "vk"}, usage("Invalid test number!")},
        ValidationCase{"TestWord", {"-t", "x", "-api", "gl"}, usage("Invalid test number!")},
        ValidationCase{"TestWithoutValue", {"-t", "-api", "gl"}, usage("Invalid test number!")},
        ValidationCase{"TestBeyond32Bits", {"-t", "99999999999", "-api", "gl"}, usage("Invalid test number!")},
        ValidationCase{"TestCheckedBeforeApi", {"-t", "9", "-api", "dx"}, usage("Invalid test number!")},
        ValidationCase{"ApiIsCaseSensitive", {"-t", "1", "-api", "GL"}, usage("Invalid `-api` value!")},
        ValidationCase{"ApiWithoutValue", {"-t", "1", "-api"}, usage("Invalid `-api` value!")},
        ValidationCase{
            "NoMultithreadedGlTerrain", {"-t", "2", "-api", "gl", "-m"}, "Unknown multithreaded OpenGL test: 2\n"},
        ValidationCase{
            "NoMultithreadedGlShadows", {"-m", "-t", "3", "-api", "gl"}, "Unknown multithreaded OpenGL test: 3\n"},
        ValidationCase{
            "NumericPrefixAccepted", {"-t", "2abc", "-api", "gl", "-m"}, "Unknown multithreaded OpenGL test: 2\n"},
        ValidationCase{"TimeCheckedOnlyInBenchmarkMode",
                       {"-t", "3", "-api", "gl", "-m", "-time", "abc"},
                       "Unknown multithreaded OpenGL test: 3\n"},
        ValidationCase{"BadTimeStillRuns",
                       {"-t", "3", "-api", "gl", "-m", "-benchmark", "-time", "abc"},
                       "Invalid value for argument '-time'!Unknown multithreaded OpenGL test: 3\n"},
        ValidationCase{"BadFramesStillRuns",
                       {"-t", "3", "-api", "gl", "-m", "-benchmark", "-frames", "many"},
                       "Invalid value for argument '-frames'!Unknown multithreaded OpenGL test: 3\n"},
        ValidationCase{"BadMinFramesStillRuns",
                       {"-t", "3", "-api", "gl", "-m", "-benchmark", "-min-frames", "0"},
                       "Invalid value for argument '-min-frames'!Unknown multithreaded OpenGL test: 3\n"},
        ValidationCase{"NegativeTimeIsEmpty",
                       {"-t", "3", "-api", "gl", "-m", "-benchmark", "-time", "-1"},
                       "Invalid value for argument '-time'!Unknown multithreaded OpenGL test: 3\n"},
        ValidationCase{"BadSeedStillRuns",
                       {"-t", "3", "-api", "gl", "-m", "-seed", "x"},
                       "Invalid value for argument '-seed'!Unknown multithreaded OpenGL test: 3\n"},
        ValidationCase{"ResultFileNeedsAName",
                       {"-t", "1", "-api", "gl", "-benchmark", "-json"},
                       "Missing file name for `-json`!\n"},
        ValidationCase{"ResultFileNameIsNoOption",
                       {"-t", "1", "-api", "gl", "-benchmark", "-frametimes", "-json", "x"},
                       "Missing file name for `-frametimes`!\n"},
        // The ramp draws balls; it ends its run itself, down to a floor above 0 FPS.
        ValidationCase{
            "RampOnTheTerrain", {"-t", "2", "-api", "gl", "-ramp"}, usage("`-ramp` is for test 1 (balls) only!")},
        ValidationCase{
            "RampOnTheShadows", {"-t", "3", "-api", "vk", "-m", "-ramp"}, usage("`-ramp` is for test 1 (balls) only!")},
        ValidationCase{"RampWithATimeLimit",
                       {"-t", "1", "-api", "gl", "-ramp", "-benchmark", "-time", "5"},
                       usage("`-ramp` takes no `-time`, `-frames` or `-min-frames`!")},
        ValidationCase{"RampWithAFrameLimit",
                       {"-t", "1", "-api", "vk", "-ramp", "-frames", "5"},
                       usage("`-ramp` takes no `-time`, `-frames` or `-min-frames`!")},
        ValidationCase{"RampWithAMinimumOfFrames",
                       {"-t", "1", "-api", "vk", "-m", "-ramp", "-min-frames", "5"},
                       usage("`-ramp` takes no `-time`, `-frames` or `-min-frames`!")},
        ValidationCase{
            "RampFloorWithoutRamp", {"-t", "1", "-api", "gl", "-ramp-fps", "30"}, usage("`-ramp-fps` needs `-ramp`!")},
        ValidationCase{
            "RampFloorZero", {"-t", "1", "-api", "gl", "-ramp", "-ramp-fps", "0"}, usage("Invalid `-ramp-fps` value!")},
        ValidationCase{"RampFloorNegativeIsEmpty",
                       {"-t", "1", "-api", "gl", "-ramp", "-ramp-fps", "-30"},
                       usage("Invalid `-ramp-fps` value!")},
        ValidationCase{"RampFloorWord",
                       {"-t", "1", "-api", "gl", "-m", "-ramp", "-ramp-fps", "30fps"},
                       usage("Invalid `-ramp-fps` value!")}),
    [](const auto& info) { return info.param.name; });

// What a runner was last called with, instead of constructing a test.
struct Selection {
    // The rows of the table fill these fields by position, so a new field belongs at the end and
    // needs a default; anywhere else it would shift the values of existing rows.
    std::string api;
    int testNumber;
    bool multithreaded;
    bool benchmark;
    // In seconds. INFINITY means that time does not end the run; it compares equal to itself, so
    // operator== works for it.
    float timeLimit;
    // From here on a row may leave fields out: the defaults are what the launcher passes when the
    // matching options are absent.
    std::optional<std::uint32_t> frameLimit = std::nullopt;
    bool still = false;
    std::optional<std::uint32_t> minFrames = std::nullopt;
    bool ramp = false;
    double rampFloorFps = 30.0;
    // The fields are listed by hand, so one added to the struct but not here would go unchecked.
    // Comparing floating-point values exactly works because the rows use numbers such as 2.5 and
    // 12.5, which binary floats hold without rounding.
    bool operator==(const Selection& o) const {
        return api == o.api && testNumber == o.testNumber && multithreaded == o.multithreaded &&
               benchmark == o.benchmark && timeLimit == o.timeLimit && frameLimit == o.frameLimit && still == o.still &&
               minFrames == o.minFrames && ramp == o.ramp && rampFloorFps == o.rampFloorFps;
    }
};

// Written by select() and read once launchTest() has returned. It outlives a single test, so it
// has to be cleared before each launch whose outcome is compared.
Selection lastSelection;

// Takes the place of the runner that would make and run the test, and reports success. Options not
// copied here, such as the seed, are not covered by the selection table.
int select(const TestEntry& entry, const RunOptions& options) {
    lastSelection = {entry.apiWord(),    entry.number,  entry.multithreaded, options.benchmark, options.timeLimit,
                     options.frameLimit, options.still, options.minFrames,   options.ramp,      options.rampFloorFps};
    return exitSuccess;
}

struct SelectionCase {
    std::string name;
    std::vector<std::string> words;
    Selection expected;
};

// Google Test finds this function through the namespace of its argument, so it has to stay beside
// SelectionCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class LaunchSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(LaunchSelection, HandsTheOptionsToTheApisRunner) {
    const auto& c = GetParam();
    std::vector<const char*> argv{"./apiduel"};
    for (const auto& word : c.words)
        argv.push_back(word.c_str());
    // If the launch never reaches select(), an empty API and test number 0 remain, which match no
    // row; otherwise the selection of the case before could pass for this one.
    lastSelection = {};
    // Captured but not compared: rows such as BadTimeFallsBack write an error and still succeed.
    StreamCapture err(std::cerr);
    // The third argument replaces the default runner, so a valid command line gets as far as
    // choosing a test without making it.
    EXPECT_EQ(launchTest(ArgumentParser(static_cast<int>(argv.size()), argv.data()), standardTests(), select),
              exitSuccess);
    EXPECT_TRUE(lastSelection == c.expected)
        << lastSelection.api << " " << lastSelection.testNumber << " " << lastSelection.multithreaded << " "
        << lastSelection.benchmark << " " << lastSelection.timeLimit << " " << lastSelection.frameLimit.value_or(0);
}

// An empty {} in an optional field means that no such limit is set. The time limit is 15 seconds
// by default, the value of -time in a benchmark, or INFINITY when -frames stands alone or -ramp is
// given. Outside a benchmark -time, -frames and -min-frames leave no trace in the result. -ramp
// turns the benchmark on by itself.
INSTANTIATE_TEST_SUITE_P(
    Table, LaunchSelection,
    ::testing::Values(
        SelectionCase{"Interactive", {"-t", "1", "-api", "gl"}, {"gl", 1, false, false, 15.0f}},
        SelectionCase{
            "TimeIgnoredWithoutBenchmark", {"-api", "vk", "-t", "3", "-time", "4"}, {"vk", 3, false, false, 15.0f}},
        SelectionCase{
            "Everything", {"-m", "-benchmark", "-time", "2.5", "-api", "vk", "-t", "2"}, {"vk", 2, true, true, 2.5f}},
        SelectionCase{"ZeroTime", {"-t", "2", "-api", "gl", "-benchmark", "-time", "0"}, {"gl", 2, false, true, 0.0f}},
        // The numeric prefix is the time: "2.5s" is 2.5 seconds.
        SelectionCase{
            "TimeWithAUnit", {"-t", "1", "-api", "gl", "-benchmark", "-time", "2.5s"}, {"gl", 1, false, true, 2.5f}},
        SelectionCase{
            "BadTimeFallsBack", {"-t", "3", "-api", "gl", "-benchmark", "-time", "x"}, {"gl", 3, false, true, 15.0f}},
        // -frames alone: the frames end the run, there is no time limit.
        SelectionCase{"FramesOnly",
                      {"-t", "1", "-api", "vk", "-benchmark", "-frames", "20"},
                      {"vk", 1, false, true, INFINITY, 20u}},
        // Both: whichever comes first.
        SelectionCase{"FramesAndTime",
                      {"-frames", "20", "-time", "3", "-t", "2", "-api", "gl", "-benchmark"},
                      {"gl", 2, false, true, 3.0f, 20u}},
        SelectionCase{"StillInAnyMode", {"-t", "3", "-api", "gl", "-still"}, {"gl", 3, false, false, 15.0f, {}, true}},
        SelectionCase{"FramesIgnoredWithoutBenchmark",
                      {"-t", "1", "-api", "gl", "-frames", "20"},
                      {"gl", 1, false, false, 15.0f}},
        // A minimum of measured frames keeps the time limit.
        SelectionCase{"MinimumFrames",
                      {"-t", "1", "-api", "gl", "-benchmark", "-time", "4", "-min-frames", "10"},
                      {"gl", 1, false, true, 4.0f, {}, false, 10u}},
        SelectionCase{"MinimumFramesIgnoredWithoutBenchmark",
                      {"-t", "1", "-api", "gl", "-min-frames", "10"},
                      {"gl", 1, false, false, 15.0f}},
        // A bad -frames is reported and the default time limit ends the run.
        SelectionCase{"BadFramesFallBackToTheTime",
                      {"-t", "3", "-api", "vk", "-benchmark", "-frames", "0"},
                      {"vk", 3, false, true, 15.0f}},
        // A ramp is a benchmark that ends itself, at 30 FPS unless -ramp-fps says otherwise.
        SelectionCase{"Ramp",
                      {"-t", "1", "-api", "gl", "-m", "-ramp"},
                      {"gl", 1, true, true, INFINITY, {}, false, {}, true, 30.0}},
        SelectionCase{"RampWithItsFloor",
                      {"-ramp-fps", "12.5", "-ramp", "-benchmark", "-t", "1", "-api", "vk"},
                      {"vk", 1, false, true, INFINITY, {}, false, {}, true, 12.5}}),
    [](const auto& info) { return info.param.name; });

// Like launch(), but hands back the parser, so a test can choose the runner and ask afterwards
// which keys were read. argv is gone once this returns, so ArgumentParser must not keep a pointer
// to that array.
ArgumentParser parserOf(const std::vector<std::string>& words) {
    std::vector<const char*> argv{"./apiduel"};
    for (const auto& word : words)
        argv.push_back(word.c_str());
    return ArgumentParser(static_cast<int>(argv.size()), argv.data());
}

// The keys the launcher reads on command lines that reach every option
// (everything at once, then the ramp) are exactly the options -help lists,
// with its two other spellings: an option read without a help line, or a
// help line for an option nobody reads, fails here. An option read only on
// a path these lines do not take needs a line of its own here.
TEST(Help, ListsEveryOptionTheLauncherReads) {
    // Two lines are needed because -ramp is refused together with -time, -frames or -min-frames.
    const std::vector<std::vector<std::string>> lines = {
        {"-t",          "1",        "-api",  "vk",      "-m",     "-benchmark",  "-time", "2",     "-frames", "5",
         "-min-frames", "3",        "-seed", "1",       "-still", "-frametimes", "a.csv", "-json", "b.json",  "-size",
         "100x100",     "-present", "fifo",  "-device", "0"},
        {"-t", "1", "-api", "gl", "-ramp", "-ramp-fps", "20"}};
    std::set<std::string> asked;
    for (const auto& words : lines) {
        // Kept in a variable because the launch fills its record of keys, which is read only
        // afterwards.
        const ArgumentParser parser = parserOf(words);
        StreamCapture err(std::cerr);
        EXPECT_EQ(launchTest(parser, standardTests(), select), exitSuccess) << err.text();
        // The set gathers the keys of both lines; a key asked for on both counts once.
        asked.insert(parser.keysAsked().begin(), parser.keysAsked().end());
    }
    // Keys have lost their first dash: --help is read as "-help" and -h as "h". Plain -help comes
    // from the option list below as "help".
    std::set<std::string> listed = {"-help", "h"};
    for (const auto& option : commandLineOptions(standardTests().highestTestNumber())) {
        // Checked first, because substr(1) drops the first character whatever it is.
        ASSERT_EQ(option.word[0], '-');
        // insert() gives false for a word already in the set, so an option listed twice is caught
        // here; comparing the sets alone would not show it.
        EXPECT_TRUE(listed.insert(option.word.substr(1)).second) << option.word << " is listed twice";
    }
    EXPECT_EQ(asked, listed);
}

// -help prints one line per option, in any of its spellings and with any
// other option, to standard output, and exits with 0.
TEST(Help, PrintsOneLinePerOptionAndExitsWithZero) {
    const std::string help = helpText("./apiduel", standardTests().highestTestNumber());
    // The fourth line has a number and an API that are both invalid, and the last also asks for
    // the list: -help comes before validation and before -list. It also ends the launch before a
    // test is made, so no runner has to be passed.
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"-help"}, {"--help"}, {"-h"}, {"-t", "9", "-api", "dx", "-help"}, {"-list", "-h"}}) {
        StreamCapture err(std::cerr);
        StreamCapture out(std::cout);
        EXPECT_EQ(launchTest(parserOf(words), standardTests()), exitSuccess) << words[0];
        EXPECT_EQ(out.text(), help) << words[0];
        EXPECT_EQ(err.text(), "") << words[0];
    }
    std::vector<std::string> lines;
    std::istringstream text(help);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    for (const auto& option : commandLineOptions(standardTests().highestTestNumber())) {
        // Two blanks, the option, one word for its argument if it takes one, then blanks and a
        // description. The blank required after the word keeps -t from matching the line of -time.
        const std::regex form("  " + option.word + (option.argument.empty() ? "" : " \\S+") + " +\\S.*");
        // regex_match() must fit the whole line, not a part of it. A count of 0 means an option
        // has no line of this form, and 2 that it has more than one.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&form](const std::string& line) { return std::regex_match(line, form); }),
                  1)
            << option.word << "\n"
            << help;
    }
    // regex_search() looks for the pattern anywhere in the text. The leading line break ties it to
    // the start of a line, and the range has to end at the table's highest number.
    EXPECT_TRUE(std::regex_search(help, std::regex("\n  -t T +test number \\(in range \\[1, " +
                                                   std::to_string(standardTests().highestTestNumber()) + "\\]; ")))
        << help;
    EXPECT_NE(help.find("an unknown option is ignored.\n"), std::string::npos) << help;
}

struct TimeCase {
    std::string name;
    std::string value;
    // In seconds; 15 where the value is refused.
    float expected;
    // Needed beside expected, because 15 alone does not tell a refused value from a limit of 15
    // that was asked for.
    bool reported;
};

class TimeLimitParsing : public ::testing::TestWithParam<TimeCase> {};

// A refused value is no failure for the caller: it gets 15 seconds, and only the message, which
// has no line break, tells of it.
TEST_P(TimeLimitParsing, ConvertsOrFallsBackTo15Seconds) {
    const auto& c = GetParam();
    StreamCapture err(std::cerr);
    EXPECT_EQ(parseTimeLimit(c.value), c.expected);
    EXPECT_EQ(err.text(), c.reported ? "Invalid value for argument '-time'!" : "");
}

// Text after a number is ignored: "2x" is 2 and "2.5s" is 2.5. Infinity and NaN are refused, even
// with text after them as in "inf5", and so is "1e40", which is past float's largest value of
// about 3.4e38. Zero is a valid limit and leading blanks are skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeLimitParsing,
    ::testing::Values(TimeCase{"Whole", "5", 5.0f, false}, TimeCase{"NumericPrefix", "2x", 2.0f, false},
                      TimeCase{"TrailingUnit", "2.5s", 2.5f, false}, TimeCase{"TrailingBlank", "3 ", 3.0f, false},
                      TimeCase{"UnitOnly", "s", 15.0f, true}, TimeCase{"InfinitePrefix", "inf5", 15.0f, true},
                      TimeCase{"Zero", "0", 0.0f, false}, TimeCase{"LeadingBlanks", "  3", 3.0f, false},
                      TimeCase{"Word", "abc", 15.0f, true}, TimeCase{"Empty", "", 15.0f, true},
                      TimeCase{"OutOfFloatRange", "1e40", 15.0f, true}, TimeCase{"NotANumber", "nan", 15.0f, true},
                      TimeCase{"Infinite", "inf", 15.0f, true},
                      TimeCase{"InfiniteSpelledOut", "infinity", 15.0f, true}),
    [](const auto& info) { return info.param.name; });

// Serves the seed and the frame limit alike. An empty expected means that the value is refused and
// reported.
struct SeedCase {
    std::string value;
    std::optional<std::uint32_t> expected;
};

TEST(SeedParsing, TakesWholeNumbersThatFitThirtyTwoBits) {
    // 4294967295 is 2^32 - 1, the largest value that fits; one more is refused instead of wrapping
    // round to 0. The whole text must be digits, so a sign, an exponent or trailing letters are
    // refused, unlike with -time, which takes the numeric prefix.
    const SeedCase cases[] = {{"0", 0u},          {"42", 42u},   {"4294967295", 4294967295u},
                              {"4294967296", {}}, {"12abc", {}}, {"", {}},
                              {"+5", {}},         {"1e3", {}},   {"99999999999999999999999", {}}};
    for (const auto& c : cases) {
        StreamCapture err(std::cerr);
        EXPECT_EQ(parseSeed(c.value), c.expected) << c.value;
        // Asks whether the optional holds a value, not what the value is: a seed of 0 counts as
        // accepted and expects no message.
        EXPECT_EQ(err.text(), c.expected ? "" : "Invalid value for argument '-seed'!") << c.value;
    }
}

TEST(RampFloorParsing, TakesFrameRatesAboveZero) {
    // Fractions and exponents are allowed, so "1e2" is 100, but the whole text must be a number:
    // "30fps" is refused where -time would take the 30. "1e400" is refused as it is past double's
    // range of about 1.8e308. In the validation table a refused floor ends the launch with a usage
    // error, while a bad -time falls back to a default.
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"30", 30.0},  {"29.97", 29.97}, {"1e2", 100.0}, {"0.5", 0.5},  {"0", {}},   {"-1", {}}, {"", {}},
        {"30fps", {}}, {"inf", {}},      {"nan", {}},    {"1e400", {}}, {"abc", {}}, {"0x", {}}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(parseRampFloor(value), expected) << value;
}

TEST(FrameLimitParsing, TakesWholeNumbersOfAtLeastOneFrame) {
    // The rules of the seed with one difference: 0 is refused here, so the smallest limit is 1.
    const SeedCase cases[] = {{"1", 1u},  {"250", 250u},      {"4294967295", 4294967295u},
                              {"0", {}},  {"4294967296", {}}, {"12x", {}},
                              {"", {}},   {"+5", {}},         {"2.5", {}},
                              {"1e3", {}}};
    for (const auto& c : cases) {
        StreamCapture err(std::cerr);
        EXPECT_EQ(parseFrameLimit(c.value), c.expected) << c.value;
        EXPECT_EQ(err.text(), c.expected ? "" : "Invalid value for argument '-frames'!") << c.value;
    }
}

// Every row complete and the only one its command line finds; the test
// numbers from 1 without a gap, each one scene of its own, and -ramp for
// all of a number's rows or none (it is checked before the API); the titles
// (which the end-to-end tests name their rows after, "VkMultithreadedTerrain")
// apart; the listing's columns at least two blanks apart.
TEST(TestTable, EveryRowIsCompleteAndTheOnlyOneItsCommandLineFinds) {
    // A reference, not a copy: find() is compared by address with the entries of this same table.
    const auto& table = standardTests();
    // The checks after the loop read the first and last element of sceneOf, which needs at least
    // one row.
    ASSERT_FALSE(table.entries().empty());
    std::map<int, std::string> sceneOf;
    std::set<std::string> titles;
    for (const auto& entry : table.entries()) {
        SCOPED_TRACE(entry.commandLine());
        // If two rows had the same number, API and threading, find() could return only one of
        // them, and the other would fail here.
        EXPECT_EQ(table.find(entry.number, entry.api, entry.multithreaded), &entry);
        // An empty maker is a valid value for a row, so without this check it would show only when
        // the test is launched.
        EXPECT_TRUE(entry.make);
        EXPECT_TRUE(std::regex_match(entry.name, std::regex("[A-Z][A-Za-z0-9]*SceneTest"))) << entry.name;
        EXPECT_TRUE(std::regex_match(entry.scene, std::regex("[a-z][a-z ]*[a-z]"))) << entry.scene;
        EXPECT_LE(entry.commandLine().size(), 16u);
        EXPECT_LE(entry.scene.size(), 14u);
        // emplace() keeps the scene first stored for a number and returns that element whether or
        // not it inserted. A later row with the same number and another scene differs from it and
        // fails.
        EXPECT_EQ(sceneOf.emplace(entry.number, entry.scene).first->second, entry.scene);
        EXPECT_TRUE(titles.insert(entry.title()).second) << entry.title();
        // rampRuns() gives one answer per number, so two rows of a number with different flags
        // cannot both match it.
        EXPECT_EQ(table.rampRuns(entry.number), entry.drawCallRamp);
    }
    // Lowest number 1, highest N and N different numbers leave no room for a gap: 1 and 3 alone
    // would have a highest number of 3 but a size of 2.
    EXPECT_EQ(sceneOf.begin()->first, 1);
    EXPECT_EQ(sceneOf.rbegin()->first, table.highestTestNumber());
    EXPECT_EQ(sceneOf.size(), std::size_t(table.highestTestNumber()));
    std::set<std::string> scenes;
    for (const auto& [number, scene] : sceneOf)
        EXPECT_TRUE(scenes.insert(scene).second) << scene << " is two tests";
    // A number past the end gives null, not the nearest row.
    EXPECT_EQ(table.find(table.highestTestNumber() + 1, Api::Vulkan, false), nullptr);
}

// What a row says of itself, as -list, the window title, the result files and
// the usage text say it.
TEST(TestTable, NamesAreDerivedFromTheRow) {
    // A table made up for this test, so the texts below do not change with the real one. Its rows
    // have no maker, since nothing is launched, and the numbers 4 and 6 show that the table itself
    // accepts a gap.
    const TestTable table({{4, Api::Vulkan, true, "rain", "MultithreadedRainSceneTest", true, {}},
                           {4, Api::OpenGL, false, "rain", "RainSceneTest", false, {}},
                           {6, Api::OpenGL, false, "snow", "SnowSceneTest", true, {}}});
    const auto& rows = table.entries();
    EXPECT_EQ(rows[0].apiWord(), "vk");
    EXPECT_EQ(rows[0].commandLine(), "-t 4 -api vk -m");
    EXPECT_EQ(rows[0].title(), "[VK] MultithreadedRainSceneTest");
    EXPECT_EQ(rows[1].commandLine(), "-t 4 -api gl");
    EXPECT_EQ(rows[1].title(), "[GL] RainSceneTest");
    EXPECT_EQ(table.highestTestNumber(), 6);
    // The -ramp column starts two blanks after the longest title: 31 + 2 = 33 characters, so the
    // 18 of the snow title are followed by 15 blanks. A row without -ramp ends at its title, with
    // no blanks after it.
    EXPECT_EQ(table.listing(), "-t 4 -api vk -m   rain            [VK] MultithreadedRainSceneTest  -ramp\n"
                               "-t 4 -api gl      rain            [GL] RainSceneTest\n"
                               "-t 6 -api gl      snow            [GL] SnowSceneTest               -ramp\n");
    // Test 4 counts although only its Vulkan row has the flag; no row has the number 5.
    EXPECT_TRUE(table.rampRuns(4));
    EXPECT_FALSE(table.rampRuns(5));
    EXPECT_EQ(table.rampTests(), "test 4 (rain) and test 6 (snow)");
    EXPECT_EQ(standardTests().rampTests(), "test 1 (balls)");
}

TEST(TestTable, ListIsPrintedByDashListAndQuotedByTheReadme) {
    StreamCapture out(std::cout);
    // Printing the list ends the launch before a test is chosen, so the default runner makes
    // nothing.
    EXPECT_EQ(launch({"-list"}), exitSuccess);
    const std::string listing = standardTests().listing();
    EXPECT_EQ(out.text(), listing);
    EXPECT_EQ(listing.substr(0, listing.find('\n')),
              "-t 1 -api gl      balls           [GL] SimpleBallsSceneTest                 -ramp");

    // The macro must expand to a string literal, which is joined with the one after it. If the
    // file cannot be opened, text stays empty and the search below fails.
    std::ifstream readme(APIDUEL_SOURCE_DIR "/README.md");
    std::stringstream text;
    text << readme.rdbuf();
    // The listing must fill a fenced block by itself, so any change to the table has to be copied
    // into the README as well.
    EXPECT_NE(text.str().find("```\n" + listing + "```\n"), std::string::npos)
        << "the README's list of tests must be the output of -list:\n"
        << listing;
}

// The seed reaches the balls through the table's maker, the same for both
// APIs: seed 1 gives the balls it has always given. Constructing an OpenGL
// test opens no window.
TEST(TestTable, TheSeedReachesTheBallsThroughTheMaker) {
    RunOptions options;
    options.seed = 1;
    // Both OpenGL rows of test 1 have to give the same first ball.
    for (bool multithreaded : {false, true}) {
        const auto test = standardTests().find(1, Api::OpenGL, multithreaded)->make(options);
        // A cast to a reference throws std::bad_cast if the maker built a test of another kind,
        // where a cast to a pointer would give null.
        auto& scene = dynamic_cast<tests::BaseBallsSceneTest&>(*test);
        // Called directly, without setUp() or run(); describeBalls() then writes the scene into
        // the JSON object.
        scene.initScene();
        nlohmann::ordered_json run;
        scene.describeBalls(run);
        const auto& first = run["scene"]["first_ball_at_start"];
        // The JSON library keeps such numbers as double. A float survives the way to double and
        // back unchanged, so the values can be compared exactly.
        EXPECT_EQ(first["position"].get<std::vector<float>>(),
                  (std::vector<float>{-0.1659560203552246f, 0.994369626045227f, 0.44064903259277344f, 0.0f}));
        EXPECT_EQ(first["color"].get<std::vector<float>>(),
                  (std::vector<float>{0.00011438108049333096f, 0.1281244456768036f, 0.3023325800895691f, 1.0f}));
    }
}

// A table whose one test counts how often it is made: launching goes
// through the table, not through a list of its own.
TEST(TestTable, LaunchMakesTheTestOfTheTable) {
    int made = 0;
    // The lambda names its return type because a body that only throws would be deduced as
    // returning void, which does not fit a maker.
    TestTable table({{7, Api::Vulkan, true, "counting", "CountingTest", false,
                      [&made](const RunOptions&) -> std::unique_ptr<BenchmarkableTest> {
                          // Counted before the throw, which then ends the launch without a test
                          // object.
                          ++made;
                          throw std::runtime_error("made");
                      }}});
    StreamCapture err(std::cerr);
    const char* argv[] = {"./apiduel", "-t", "7", "-api", "vk", "-m"};
    // An exception from the maker passes through launchTest() to the caller, whereas runTest()
    // turns one thrown by a running test into an exit status.
    EXPECT_THROW(launchTest(ArgumentParser(6, argv), table), std::runtime_error);
    EXPECT_EQ(made, 1);
    // Without -m the command line asks for a different row, which this table does not have.
    const char* single[] = {"./apiduel", "-t", "7", "-api", "vk"};
    EXPECT_EQ(launchTest(ArgumentParser(5, single), table), exitUsageError);
    // The capture began before the first launch, so this also shows that the launch that threw
    // printed nothing.
    EXPECT_EQ(err.text(), "Unknown  Vulkan test: 7\n");
}

// A test whose steps can be told to throw, to see what runTest reports.
class ScriptedTest : public BenchmarkableTest {
public:
    // What run() throws. System is there because std::system_error derives from std::runtime_error
    // and has to be reported as one.
    enum class Throw { Nothing, Runtime, System, Logic, Unknown };
    // calls belongs to the caller and must outlive this object, whose destructor still writes to
    // it.
    ScriptedTest(Throw what, std::vector<std::string>& calls)
        : BenchmarkableTest(false, 1.0f, [] { return 0.0; }),
          what(what),
          calls(calls) {}
    ~ScriptedTest() override { calls.push_back("destroyed"); }
    void setUp() override { calls.push_back("setUp"); }
    void run() override {
        // Logged before the throw, so the list shows that run() was reached in the failing cases
        // too.
        calls.push_back("run");
        switch (what) {
        case Throw::Nothing: break;
        case Throw::Runtime: throw std::runtime_error("boom");
        case Throw::System: throw std::system_error(std::make_error_code(std::errc::io_error), "sys");
        // A std::exception but not a std::runtime_error, so it needs the more general handler.
        case Throw::Logic: throw std::logic_error("logic");
        // An int is no std::exception at all; only a catch-all handler can take it.
        case Throw::Unknown: throw 42;
        }
    }
    // Printing starts with the information; the log stands for the whole report.
    std::string informationReport() const override {
        // Possible in a const method because calls is a reference: const covers the member, not
        // the vector it refers to.
        calls.push_back("printResults");
        return "";
    }
    void tearDown() override { calls.push_back("tearDown"); }

private:
    Throw what;
    std::vector<std::string>& calls;
};

struct RunCase {
    std::string name;
    ScriptedTest::Throw what;
    std::string expectedError;
    int expectedStatus;
};

class RunTestReports : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunTestReports, ReportsAndAlwaysDeletesTheTest) {
    const auto& c = GetParam();
    // Declared here so that it outlives the test. Ownership of the test moves into runTest(), and
    // the last entry is written when the test is destroyed.
    std::vector<std::string> calls;
    StreamCapture err(std::cerr);
    EXPECT_EQ(runTest(std::make_unique<ScriptedTest>(c.what, calls)), c.expectedStatus);
    EXPECT_EQ(err.text(), c.expectedError);
    ASSERT_FALSE(calls.empty());
    // The entry is already there when runTest() has returned, so the test was deleted inside it,
    // after an exception as well.
    EXPECT_EQ(calls.back(), "destroyed");
    // After an exception in run() nothing is printed and tearDown() is not called, so whatever a
    // test must release then has to be released by its destructor.
    if (c.what == ScriptedTest::Throw::Nothing)
        EXPECT_EQ(calls, (std::vector<std::string>{"setUp", "run", "printResults", "tearDown", "destroyed"}));
    else
        EXPECT_EQ(calls, (std::vector<std::string>{"setUp", "run", "destroyed"}));
}

// Each kind of exception has its own first line, followed by what() where there is one. For the
// system error what() joins "sys" with the platform's own text for the error code, so that row
// depends on the C library's wording.
INSTANTIATE_TEST_SUITE_P(
    Table, RunTestReports,
    ::testing::Values(RunCase{"Success", ScriptedTest::Throw::Nothing, "", exitSuccess},
                      RunCase{"RuntimeError", ScriptedTest::Throw::Runtime,
                              "Caught runtime exception during test execution!\nboom\n", exitTestFailed},
                      RunCase{"SystemErrorIsARuntimeError", ScriptedTest::Throw::System,
                              "Caught runtime exception during test execution!\nsys: Input/output error\n",
                              exitTestFailed},
                      RunCase{"OtherException", ScriptedTest::Throw::Logic,
                              "Caught exception during test execution!\nlogic\n", exitTestFailed},
                      RunCase{"UnknownException", ScriptedTest::Throw::Unknown,
                              "Caught unknown exception during test execution!\n", exitTestFailed}),
    [](const auto& info) { return info.param.name; });

} // namespace
