/*
 * Runs the program with command lines that should end before a window opens, and compares its exit
 * status, output and seen window titles with what is expected. Most rejected command lines are
 * rows of one table that share a single test body; cases that need a partial match or a real
 * directory have tests of their own. The help test collects the option names from the printed text
 * with a regex. The last test starts no program: it tries the patterns of ReportFormat.h on fixed
 * samples.
 */
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Combinations.h"
#include "ProcessRunner.h"
#include "TempFiles.h"

namespace {

// Puts the reason on the first line and the usage text below it, so the reason brings its own
// punctuation: "Missing `-t` argument!" gives "Invalid usage! Missing `-t` argument!". The upper
// bound comes from highestTestNumber(), so the expected text follows that function. APIDUEL_BINARY
// has to be a string literal, since it is joined to its neighbours at compile time.
std::string usage(const std::string& reason) {
    return "Invalid usage! " + reason +
           "\n"
           "Usage: `" APIDUEL_BINARY " -t T -api API [-m]`\n"
           "  -t T       - test number (in range [1, " +
           std::to_string(e2e::highestTestNumber()) +
           "])\n"
           "  -api API   - API (`gl` or `vk`)\n"
           "  -m         - run multithreaded version (if exists)\n";
}

struct UsageCase {
    // Becomes the last part of the GoogleTest name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    std::string name;
    std::vector<std::string> args;
    // The whole of the error output, line ends included, because it is compared for equality.
    std::string expectedError;
};

// The table's tests run as suite Table/CommandLineErrors, so the plain TESTs named
// CommandLineErrors below form a separate suite and do not use this fixture.
class CommandLineErrors : public ::testing::TestWithParam<UsageCase> {};

// Rejected command lines print their text, open no window and exit with 2.
TEST_P(CommandLineErrors, PrintExactlyTheTextAndExitWithTwo) {
    const auto& c = GetParam();
    const auto result = e2e::runApiduel({c.args, {}, 60.0, ""});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, c.expectedError);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.titlesSeen.empty());
}

// Both -time rows ask for an OpenGL test without a multithreaded version, so the run ends in an
// error whether or not the time is accepted. With "abc" two messages follow each other on one
// line, as the first has no line end; with "2.5s" only the second appears. The -json and
// -frametimes row spells one path in two ways, "run" and "./run", so comparing the raw strings
// would not find the clash.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineErrors,
    ::testing::Values(
        UsageCase{"NoArguments", {}, usage("Missing `-t` argument!")},
        UsageCase{"MissingApi", {"-t", "1"}, usage("Missing `-api` argument!")},
        UsageCase{"TestZero", {"-t", "0", "-api", "gl"}, usage("Invalid test number!")},
        UsageCase{"ApiIsCaseSensitive", {"-t", "1", "-api", "GL"}, usage("Invalid `-api` value!")},
        UsageCase{
            "NoMultithreadedGlShadows", {"-t", "3", "-api", "gl", "-m"}, "Unknown multithreaded OpenGL test: 3\n"},
        UsageCase{"BadTimeIsReportedWithoutLineEnd",
                  {"-t", "2", "-api", "gl", "-m", "-benchmark", "-time", "abc"},
                  "Invalid value for argument '-time'!Unknown multithreaded OpenGL test: 2\n"},
        UsageCase{"TimeWithAUnitIsItsNumber",
                  {"-t", "2", "-api", "gl", "-m", "-benchmark", "-time", "2.5s"},
                  "Unknown multithreaded OpenGL test: 2\n"},
        UsageCase{"NoMailboxForOpenGl",
                  {"-t", "1", "-api", "gl", "-present", "mailbox"},
                  "OpenGL has no mailbox present mode: its swap interval gives immediate (0), fifo (1) and "
                  "fifo_relaxed (-1)\n"},
        UsageCase{"OneFileForBothResults",
                  {"-t", "1", "-api", "vk", "-benchmark", "-json", "run", "-frametimes", "./run"},
                  "`-json` and `-frametimes` name the same file: 'run'\n"},
        UsageCase{"RampOnTheTerrain", {"-t", "2", "-api", "vk", "-ramp"}, usage("`-ramp` is for test 1 (balls) only!")},
        UsageCase{"RampOnTheShadows", {"-t", "3", "-api", "gl", "-ramp"}, usage("`-ramp` is for test 1 (balls) only!")},
        UsageCase{"BadRampFloor",
                  {"-t", "1", "-api", "vk", "-m", "-ramp", "-ramp-fps", "fast"},
                  usage("Invalid `-ramp-fps` value!")}),
    [](const auto& info) { return info.param.name; });

// -device chooses a Vulkan device; OpenGL's GPU is chosen by environment.
TEST(CommandLineErrors, DeviceForOpenGlSaysHowToChooseItsGpu) {
    const auto result = e2e::runApiduel({{"-t", "1", "-api", "gl", "-device", "1"}, {}, 60.0, ""});
    EXPECT_EQ(result.exitStatus, 2);
    // rfind from position 0 can match only at the start, which makes this a prefix test; the
    // wording after the prefix stays free apart from the checks below.
    EXPECT_TRUE(result.err.rfind("`-device` chooses a Vulkan device only: OpenGL runs on the GPU that the window "
                                 "system gives it, ",
                                 0) == 0)
        << result.err;
    EXPECT_NE(result.err.find("DRI_PRIME=1"), std::string::npos) << result.err;
    // A single line also means that the usage text does not follow the message.
    EXPECT_EQ(e2e::lines(result.err).size(), 1u);
    EXPECT_TRUE(result.titlesSeen.empty());
}

// A result file that cannot be written is refused before any window opens,
// with one message: a directory in its place, a folder that does not exist.
TEST(CommandLineErrors, UnwritableResultFilesAreRefusedAtOnce) {
    const std::string dir = e2e::freshDirectory();
    // Only dir itself exists, so the second path fails for its absent parent folder, not for the
    // file.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-json", dir}, "Cannot write result file: '" + dir + "' is a directory\n"},
        {{"-frametimes", dir + "/missing/run.csv"}, "Cannot write result file: '" + dir + "/missing/run.csv'\n"}};
    for (const auto& [files, expected] : cases) {
        std::vector<std::string> args = {"-t", "3", "-api", "vk", "-benchmark", "-time", "1000"};
        args.insert(args.end(), files.begin(), files.end());
        const auto result = e2e::runApiduel({args, {}, 60.0, ""});
        // Status 1 sets an unwritable file apart from a rejected command line, which exits with 2.
        EXPECT_EQ(e2e::describeEnd(result), "exit 1");
        EXPECT_EQ(result.err, expected);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.titlesSeen.empty());
    }
}

// -help in each of its spellings prints the same text, one line for each
// option and no option twice, says that an unknown option is ignored, opens
// no window and exits with 0. (tests/scripts/test_usage.py checks its
// options against docs/usage.md.)
TEST(Help, NamesEveryOptionOnceAndExitsWithZero) {
    std::smatch match;
    std::string help;
    for (const char* spelling : {"-help", "--help", "-h"}) {
        const auto result = e2e::runApiduel({{spelling}, {}, 60.0, ""});
        EXPECT_EQ(e2e::describeEnd(result), "exit 0") << spelling;
        EXPECT_EQ(result.err, "") << spelling;
        EXPECT_TRUE(result.titlesSeen.empty()) << spelling;
        // The first spelling's output becomes the reference for the later ones.
        if (help.empty())
            help = result.out;
        EXPECT_EQ(result.out, help) << spelling;
    }
    std::set<std::string> listed;
    // Two spaces, the option, perhaps a one-word argument, then the description: "  -t T       -
    // test number" captures "-t". Text indented more deeply does not match, as the third character
    // must be a hyphen.
    const std::regex optionLine("  (-[a-z-]+)( \\S+)? +\\S.*");
    for (const auto& line : e2e::lines(help)) {
        if (std::regex_match(line, match, optionLine)) {
            // insert reports false in second when the name is already in the set.
            EXPECT_TRUE(listed.insert(match[1]).second) << match[1] << " has two lines";
        }
    }
    // Without this floor, a help layout that the regex no longer matches would leave the loop with
    // nothing to check, and the test would pass.
    EXPECT_GE(listed.size(), 20u) << help;
    EXPECT_NE(help.find("\nOptions may come in any order; an unknown option is ignored.\n"), std::string::npos) << help;
}

} // namespace

#include "ReportFormat.h"

namespace {

TEST(ReportFormat, PatternsMatchWhatTheProgramPrints) {
    // The sample's figures agree: 1000 / 2.5 ms is 400 FPS and 1000 / 16.666667 ms is 60. A frame
    // of 2500 ms would be 0.4 FPS, and there the pattern has to accept `---` in place of a number.
    EXPECT_TRUE(std::regex_match(std::string("Frame rate statistics\n=====================\n"
                                             "  Minimum frame time: 2.500000ms\n"
                                             "  Maximum frame time: 2500.000000ms\n"
                                             "  Average frame time: 16.666667ms\n\n"
                                             "  Maximum FPS: 400.000000\n"
                                             "  Minimum FPS: ---\n"
                                             "  Average FPS: 60.000000\n"),
                                 e2e::statisticsBlock()));
    EXPECT_TRUE(std::regex_match(std::string("[GL] SimpleBallsSceneTest | 16.666667ms | FPS: 60"),
                                 e2e::titleWithFrameTime("[GL] SimpleBallsSceneTest")));
    // A bare title must not match, or a window that has yet to show a frame time would count as
    // showing one.
    EXPECT_FALSE(std::regex_match(std::string("[GL] SimpleBallsSceneTest"),
                                  e2e::titleWithFrameTime("[GL] SimpleBallsSceneTest")));
    EXPECT_TRUE(std::regex_match(std::string("Hardware/software information\n=============================\n"
                                             "  Vendor:     Mesa/X.org\n"
                                             "  Renderer:   llvmpipe (LLVM 15.0.6, 256 bits)\n\n"),
                                 std::regex(e2e::glHardwareBlockPattern())));
    // The device name has brackets of its own before the "(ID: 0)", so the pattern cannot take the
    // first bracket for the start of the ID.
    EXPECT_TRUE(std::regex_match(std::string("Hardware/software information\n=============================\n"
                                             "  Vendor:           UNKNOWN (ID: 65541)\n"
                                             "  Device:           llvmpipe (LLVM 15.0.6, 256 bits) (ID: 0)\n"
                                             "  Device type:      Cpu\n"
                                             "  API version:      1.3.230\n"
                                             "  Driver version:   0.0.1\n\n"),
                                 std::regex(e2e::vkHardwareBlockPattern())));
}

} // namespace
