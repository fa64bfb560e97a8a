// The window and device a run asks for: -size, -fullscreen, -present, -egl
// and -device as the launcher reads them, what it refuses before any window
// opens, and what the API bases see while the test is made.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StreamCapture.h"
#include "framework/program/StandardTests.h"
#include "framework/TestLauncher.h"
#include "framework/WindowOptions.h"

using namespace framework;
using base::PresentMode;

namespace {

// Field order matters: the table fills this by position, and a case that stops early keeps the
// defaults given here for the rest. Those defaults are what a run without window options must get,
// so the plain Chosen{} of the first case checks them.
struct Chosen {
    int width = 800;
    int height = 600;
    bool fullscreen = false;
    std::optional<PresentMode> presentMode;
    std::string device;
    bool egl = false;
    // Comparing two std::optional<Chosen> ends here when both hold a value. A field left out of
    // this comparison could differ without failing a case.
    bool operator==(const Chosen& o) const {
        return width == o.width && height == o.height && fullscreen == o.fullscreen && presentMode == o.presentMode &&
               device == o.device && egl == o.egl;
    }
};

// GoogleTest prints both sides of a failed comparison through this. The mode is read only when one
// is set, as an empty optional has no value to read; the quotes keep an empty device visible. The
// second case prints as: 1280x960 present fifo device ''.
std::ostream& operator<<(std::ostream& os, const Chosen& c) {
    return os << c.width << "x" << c.height << (c.fullscreen ? " fullscreen" : "") << " present "
              << (c.presentMode ? base::presentModeWord(*c.presentMode) : "default") << " device '" << c.device << "'"
              << (c.egl ? " egl" : "");
}

struct OptionCase {
    std::string name;
    std::vector<std::string> words;
    std::optional<Chosen> expected; // none: refused as a usage error
    // The whole text written to std::cerr, final newline included. Accepted cases give it empty,
    // so a stray warning fails them too.
    std::string expectedError;
};

// Without this GoogleTest would show the parameter as raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class WindowOptionParsing : public ::testing::TestWithParam<OptionCase> {};

TEST_P(WindowOptionParsing, ReadsTheWindowOrRefusesBeforeAnyWindowOpens) {
    const auto& c = GetParam();
    // Laid out as main() gets it, program name first: the first case makes five entries. The
    // pointers lead into the strings of the parameter, which GoogleTest keeps for the whole test,
    // so c must stay a reference and not become a local copy with a shorter life.
    std::vector<const char*> argv{"./apiduel"};
    for (const auto& word : c.words)
        argv.push_back(word.c_str());
    // Filled only when the launcher gets as far as calling the runner. Still empty afterwards, it
    // shows that a refused command line never reached the point where a test is made.
    std::optional<Chosen> chosen;
    // Takes the place of the runner that would make the test, so an accepted case opens no window.
    // The values are copied out, as the options are only lent for the call.
    const EntryRunner record = [&chosen](const TestEntry&, const RunOptions& options) {
        const auto& window = options.window;
        chosen = Chosen{window.width,       window.height,  window.fullscreen,
                        window.presentMode, options.device, window.eglContext};
        return exitSuccess;
    };
    // Set up before the launch and kept until its text is compared below.
    StreamCapture err(std::cerr);
    const int status = launchTest(ArgumentParser(static_cast<int>(argv.size()), argv.data()), standardTests(), record);
    EXPECT_EQ(status, c.expected ? exitSuccess : exitUsageError);
    // Equal when both are empty or both hold the same choice, so one line covers accepted and
    // refused cases.
    EXPECT_EQ(chosen, c.expected);
    EXPECT_EQ(err.text(), c.expectedError);
}

// The answer to an unknown word, to a wrong case and to -present as the last word with nothing
// after it. A missing device, by contrast, has a message of its own.
const std::string present = "Invalid value for argument '-present': give immediate, mailbox, fifo or fifo_relaxed\n";
// One message for six ways to get a size wrong: no height, blanks, zero, too large, a sign and a
// capital X. The bounds are tried on both sides: 1x16384 is accepted, while 0 and 16385 are
// refused.
const std::string size =
    "Invalid value for argument '-size': give WIDTHxHEIGHT in pixels, e.g. 1280x960 (1 to 16384 each)\n";

// Each name becomes part of a test's name, so it must be unique and hold only letters, digits and
// underscores. Options may come in any order, and a device stays text whether it is an index or a
// part of a name with blanks. -size beside -fullscreen is refused even at the default 800x600:
// what counts is that it was given, not its value. The last case spells one file in two ways,
// run.out and ./run.out, and still expects a clash, reported in the first spelling.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowOptionParsing,
    ::testing::Values(
        OptionCase{"Defaults", {"-t", "1", "-api", "vk"}, Chosen{}, ""},
        OptionCase{"SizeAndPresentMode",
                   {"-t", "2", "-api", "gl", "-size", "1280x960", "-present", "fifo"},
                   Chosen{1280, 960, false, PresentMode::fifo, ""},
                   ""},
        OptionCase{"EveryVulkanMode",
                   {"-t", "3", "-api", "vk", "-present", "fifo_relaxed", "-device", "1"},
                   Chosen{800, 600, false, PresentMode::fifoRelaxed, "1"},
                   ""},
        OptionCase{"DeviceByName",
                   {"-device", "llvmpipe (LLVM", "-t", "1", "-api", "vk", "-m", "-fullscreen"},
                   Chosen{800, 600, true, std::nullopt, "llvmpipe (LLVM"},
                   ""},
        OptionCase{"MailboxForVulkan",
                   {"-t", "1", "-api", "vk", "-present", "mailbox"},
                   Chosen{800, 600, false, PresentMode::mailbox, ""},
                   ""},
        OptionCase{"SmallestAndLargestSides",
                   {"-t", "1", "-api", "gl", "-size", "1x16384"},
                   Chosen{1, 16384, false, std::nullopt, ""},
                   ""},
        OptionCase{"EglContextForOpenGl",
                   {"-t", "3", "-api", "gl", "-egl", "-present", "fifo"},
                   Chosen{800, 600, false, PresentMode::fifo, "", true},
                   ""},
        OptionCase{"NoEglForVulkan",
                   {"-t", "3", "-api", "vk", "-egl"},
                   std::nullopt,
                   "`-egl` makes OpenGL's context through EGL: Vulkan has no context to make\n"},
        OptionCase{"SizeWithoutHeight", {"-t", "1", "-api", "gl", "-size", "1280"}, std::nullopt, size},
        OptionCase{"SizeWithBlanks", {"-t", "1", "-api", "gl", "-size", "1280 x 960"}, std::nullopt, size},
        OptionCase{"SizeZero", {"-t", "1", "-api", "vk", "-size", "0x600"}, std::nullopt, size},
        OptionCase{"SizeTooLarge", {"-t", "1", "-api", "vk", "-size", "16385x600"}, std::nullopt, size},
        OptionCase{"SizeNegative", {"-t", "1", "-api", "vk", "-size", "-800x600"}, std::nullopt, size},
        OptionCase{"SizeCapitalX", {"-t", "1", "-api", "vk", "-size", "800X600"}, std::nullopt, size},
        OptionCase{"SizeAndFullscreen",
                   {"-t", "1", "-api", "vk", "-size", "800x600", "-fullscreen"},
                   std::nullopt,
                   "`-size` and `-fullscreen` exclude each other: the whole screen has its own size\n"},
        OptionCase{"UnknownPresentMode", {"-t", "1", "-api", "vk", "-present", "vsync"}, std::nullopt, present},
        OptionCase{"PresentModeIsCaseSensitive", {"-t", "1", "-api", "vk", "-present", "FIFO"}, std::nullopt, present},
        OptionCase{"PresentModeWithoutValue", {"-t", "1", "-api", "vk", "-present"}, std::nullopt, present},
        OptionCase{"NoMailboxForOpenGl",
                   {"-t", "1", "-api", "gl", "-present", "mailbox"},
                   std::nullopt,
                   "OpenGL has no mailbox present mode: its swap interval gives immediate (0), fifo (1) and "
                   "fifo_relaxed (-1)\n"},
        OptionCase{
            "NoDeviceForOpenGl", {"-t", "1", "-api", "gl", "-device", "0"}, std::nullopt, openGlDeviceMessage() + "\n"},
        OptionCase{"DeviceWithoutValue",
                   {"-t", "1", "-api", "vk", "-device"},
                   std::nullopt,
                   "Missing value for `-device`: give a Vulkan device's index or a part of its name (`-list-devices` "
                   "lists them)\n"},
        OptionCase{"ResultFilesClash",
                   {"-t", "1", "-api", "vk", "-benchmark", "-json", "run.out", "-frametimes", "./run.out"},
                   std::nullopt,
                   "`-json` and `-frametimes` name the same file: 'run.out'\n"}),
    [](const auto& info) { return info.param.name; });

// The choice is read through static functions, so code that is never handed the options can ask
// for it. It holds for the lifetime of one WindowChoice object.
TEST(WindowChoice, LastsWhileTheTestIsMadeAndGivesTheDefaultsOtherwise) {
    RunOptions options;
    options.window.width = 1024;
    options.window.fullscreen = true;
    options.device = "llvmpipe";
    {
        // It needs a name: an unnamed temporary would be gone at the end of this statement, and
        // the checks below would see the defaults.
        const WindowChoice choice(options);
        EXPECT_EQ(WindowChoice::window().width, 1024);
        EXPECT_TRUE(WindowChoice::window().fullscreen);
        EXPECT_EQ(WindowChoice::device(), "llvmpipe");
    }
    // The options still say 1024 and fullscreen here; only the end of the scope brought back 800
    // and 600.
    EXPECT_EQ(WindowChoice::window().width, 800);
    EXPECT_EQ(WindowChoice::window().height, 600);
    EXPECT_FALSE(WindowChoice::window().fullscreen);
    EXPECT_FALSE(WindowChoice::window().presentMode);
    EXPECT_EQ(WindowChoice::device(), "");
}

} // namespace
