/*
 * Reads the window and device options from the command line into RunOptions and makes them
 * reachable for code that is not handed the options, such as the constructor of a Vulkan test.
 * readWindowOptions checks the values against each other and against the API. A WindowChoice then
 * publishes the options through one static pointer for as long as it lives, and window() and
 * device() read them, or the defaults when none is published.
 */
#include "framework/WindowOptions.h"

#include <iostream>
#include <stdexcept>

#include "base/gl/SwapInterval.h"

namespace framework {

namespace {

const RunOptions*& chosen() {
    static const RunOptions* options = nullptr;
    return options;
}

const RunOptions& defaults() {
    static const RunOptions options;
    return options;
}

bool refuse(const std::string& message) {
    std::cerr << message << std::endl;
    return false;
}

} // namespace

std::string openGlDeviceMessage() {
    return "`-device` chooses a Vulkan device only: OpenGL runs on the GPU that the window system gives it, which "
           "is chosen by environment before the program starts (Mesa: DRI_PRIME=1, or DRI_PRIME=pci-0000_01_00_0 for "
           "the card in that PCI slot; Nvidia's driver: __NV_PRIME_RENDER_OFFLOAD=1 __GLX_VENDOR_LIBRARY_NAME=nvidia; "
           "see docs/devices-and-windows.md); "
           "`-list-devices` shows the one it is.";
}

// Stops at the first option it refuses. Values read before that stay in options, so they are of
// use only when the result is true.
bool readWindowOptions(const ArgumentParser& parser, Api api, RunOptions& options) {
    if (parser.has("size")) {
        const auto size = base::parseWindowSize(parser.get("size"));
        if (!size)
            return refuse("Invalid value for argument '-size': give WIDTHxHEIGHT in pixels, e.g. 1280x960 (1 to " +
                          std::to_string(base::WindowRequest::maxSide) + " each)");
        options.window.width = size->first;
        options.window.height = size->second;
    }
    options.window.fullscreen = parser.has("fullscreen");
    if (options.window.fullscreen && parser.has("size"))
        return refuse("`-size` and `-fullscreen` exclude each other: the whole screen has its own size");
    if (parser.has("present")) {
        const auto mode = base::presentModeFromWord(parser.get("present"));
        if (!mode)
            return refuse("Invalid value for argument '-present': give " +
                          base::presentModeList(base::allPresentModes(), " or "));
        if (api == Api::OpenGL) {
            try {
                // Called only for its exception: a mode that it rejects is refused with the
                // exception's own text.
                base::gl::swapIntervalOf(*mode);
            } catch (const std::runtime_error& error) {
                return refuse(error.what());
            }
        }
        options.window.presentMode = mode;
    }
    if (parser.has("egl")) {
        if (api != Api::OpenGL)
            return refuse("`-egl` makes OpenGL's context through EGL: Vulkan has no context to make");
        options.window.eglContext = true;
    }
    if (parser.has("device")) {
        if (api == Api::OpenGL)
            return refuse(openGlDeviceMessage());
        options.device = parser.get("device");
        if (options.device.empty())
            return refuse("Missing value for `-device`: give a Vulkan device's index or a part of its name "
                          "(`-list-devices` lists them)");
    }
    return true;
}

// Keeps only the address, so the options must outlive this object.
WindowChoice::WindowChoice(const RunOptions& options) { chosen() = &options; }

// Goes back to no choice, not to an earlier one, so two choices must not overlap.
WindowChoice::~WindowChoice() { chosen() = nullptr; }

// The reference leads into the published options, or into the static defaults, which last until
// the program ends.
const base::WindowRequest& WindowChoice::window() { return (chosen() ? *chosen() : defaults()).window; }

const std::string& WindowChoice::device() { return (chosen() ? *chosen() : defaults()).device; }

} // namespace framework
