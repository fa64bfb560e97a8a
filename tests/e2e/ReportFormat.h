#pragma once

#include <regex>
#include <string>

namespace e2e {

// The "Frame rate statistics" block as the program prints it at the end of a
// benchmark run; a run that ended before any frame after its warm-up
// (measured false) has no averages.
inline const std::regex& statisticsBlock(bool measured = true) {
    static const auto block = [](const std::string& average, const std::string& averageFps) {
        return std::regex("Frame rate statistics\n"
                          "=====================\n"
                          "  Minimum frame time: [0-9]+\\.[0-9]{6}ms\n"
                          "  Maximum frame time: [0-9]+\\.[0-9]{6}ms\n"
                          "  Average frame time: " +
                          average +
                          "\n"
                          "\n"
                          "  Maximum FPS: ([0-9]+\\.[0-9]{6}|---)\n"
                          "  Minimum FPS: ([0-9]+\\.[0-9]{6}|---)\n"
                          "  Average FPS: " +
                          averageFps + "\n");
    };
    static const std::regex withAverages = block("[0-9]+\\.[0-9]{6}ms", "([0-9]+\\.[0-9]{6}|---)");
    static const std::regex withoutAverages = block("---", "---");
    return measured ? withAverages : withoutAverages;
}

// The one line on standard error of a benchmark run that measured no frame,
// with why: "its time limit ran out", "SIGINT cut it short".
inline std::string noMeasuredFrame(const std::string& why) {
    return "The benchmark run measured no frame: " + why + " before its first measured frame ended.\n";
}

// A time as the report prints it: "12.345678ms".
inline std::string reportedMs(double ms) { return std::to_string(ms) + "ms"; }

// The hardware block of a run on the software drivers, which runApiduel
// forces: llvmpipe for OpenGL, lavapipe (vendor ID 0x10005) for Vulkan.
inline std::string glHardwareBlockPattern() {
    return "Hardware/software information\n"
           "=============================\n"
           "  Vendor:     [^\n]+\n"
           "  Renderer:   llvmpipe [^\n]+\n"
           "\n";
}

inline std::string vkHardwareBlockPattern() {
    const std::string version = "[0-9]+\\.[0-9]+\\.[0-9]+";
    return "Hardware/software information\n"
           "=============================\n"
           "  Vendor:           UNKNOWN \\(ID: 65541\\)\n"
           "  Device:           llvmpipe [^\n]+ \\(ID: [0-9]+\\)\n"
           "  Device type:      Cpu\n"
           "  API version:      " +
           version +
           "\n"
           "  Driver version:   " +
           version +
           "\n"
           "\n";
}

// The "Test information" block for a window title such as "[GL] SimpleBallsSceneTest".
inline std::string testInformationBlock(const std::string& title) {
    return "Test information\n"
           "================\n"
           "  Name: " +
           title +
           "\n"
           "\n";
}

// The window title once the frame-time suffix is shown.
inline std::regex titleWithFrameTime(const std::string& title) {
    return std::regex(std::regex_replace(title, std::regex(R"([\[\]])"), R"(\$&)") +
                      R"( \| [0-9]+\.[0-9]{6}ms \| FPS: [0-9]+)");
}

} // namespace e2e
