/*
 * Builds the help text from a table of options and tells whether the user asked for it. helpText()
 * goes through the table twice, first to find the widest option with its argument, then to print
 * each row padded to that width. The table serves the text alone: the ArgumentParser does not
 * consult it, so an option read elsewhere appears in the help only if it has a row here.
 */
#include "framework/CommandLineHelp.h"

#include <algorithm>

#include "framework/ArgumentParser.h"

namespace framework {

// Rows are printed in this order. An empty second field marks a flag without argument, and the
// backticks are part of the printed text.
std::vector<OptionHelp> commandLineOptions(int highestTestNumber) {
    return {
        {"-t", "T", "test number (in range [1, " + std::to_string(highestTestNumber) + "]; `-list` names them)"},
        {"-api", "API", "API (`gl` or `vk`)"},
        {"-m", "", "run the multithreaded version (if exists)"},
        {"-seed", "N", "start the balls of test 1 from this seed (0 to 4294967295)"},
        {"-still", "", "draw every frame at the scene's start: every run draws the same picture"},
        {"-size", "WxH", "the window's size in pixels (default 800x600)"},
        {"-fullscreen", "", "the whole primary monitor instead of a window (not with `-size`)"},
        {"-present", "MODE", "`immediate`, `mailbox`, `fifo` or `fifo_relaxed` (default: no vertical sync)"},
        {"-egl", "", "OpenGL: make the context through EGL, also on X11 (on Wayland it always is)"},
        {"-device", "N|NAME", "the Vulkan device by its index in `-list-devices` or a part of its name"},
        {"-benchmark", "", "measure: a one-second warm-up, then the time limit, then the statistics"},
        {"-time", "SECONDS", "the time limit after the warm-up (default 15; below 1 no warm-up)"},
        {"-frames", "N", "end a benchmark run after N measured frames"},
        {"-min-frames", "N", "do not let the time limit end a benchmark run before N measured frames"},
        {"-frametimes", "FILE", "write every frame of a benchmark run to a CSV file"},
        {"-json", "FILE", "write the run and its statistics to a JSON file"},
        {"-ramp", "",
         "the draw-call ramp of a test `-list` marks -ramp: the draw calls per second the API sustains at a frame "
         "rate"},
        {"-ramp-fps", "F", "the ramp's floor in frames per second, above 0 (default 30)"},
        {"-list", "", "print the tests and exit"},
        {"-list-devices", "", "print the Vulkan devices and the OpenGL renderer, and exit"},
        {"-help", "", "print this help and exit (also `--help` and `-h`)"},
    };
}

std::string helpText(const std::string& programPath, int highestTestNumber) {
    const auto options = commandLineOptions(highestTestNumber);
    // The widest row is "-frametimes FILE": 11 + 1 + 4 = 16. The space is counted for flags too,
    // so width is never less than a row's form.
    std::size_t width = 0;
    for (const auto& option : options)
        width = std::max(width, option.word.size() + 1 + option.argument.size());
    // The seven spaces put the second usage line under the text after "Usage: ".
    std::string text = "Usage: `" + programPath + " -t T -api API [OPTION...]`\n" + "       `" + programPath +
                       " -list`, `" + programPath + " -list-devices`, `" + programPath + " -help`\n\n";
    for (const auto& option : options) {
        std::string form = option.word + (option.argument.empty() ? "" : " " + option.argument);
        // Only ever pads, as width covers the longest form: "-t T" gets 12 spaces, and each
        // meaning starts after 2 + 16 + 2 characters.
        form.resize(width, ' ');
        text += "  " + form + "  " + option.meaning + "\n";
    }
    text += "\nOptions may come in any order; an unknown option is ignored.\n";
    return text;
}

// The test stops at the first key found, so the parser notes all three as asked only when neither
// of the first two is present.
bool helpAsked(const ArgumentParser& parser) {
    // "--help" is the key "-help" to the parser.
    return parser.has("help") || parser.has("-help") || parser.has("h");
}

} // namespace framework
