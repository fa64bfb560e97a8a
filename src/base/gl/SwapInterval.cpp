#include "base/gl/SwapInterval.h"

#include <algorithm>
#include <stdexcept>

#include <GLFW/glfw3.h>

namespace base::gl {

SwapControl SwapControl::ofCurrentContext() {
    const auto has = [](const char* extension) { return glfwExtensionSupported(extension) == GLFW_TRUE; };
    SwapControl control;
    control.interval = has("GLX_EXT_swap_control") || has("GLX_MESA_swap_control") || has("WGL_EXT_swap_control");
    control.onlyFifo = !control.interval && has("GLX_SGI_swap_control");
    control.tear = control.interval && (has("GLX_EXT_swap_control_tear") || has("WGL_EXT_swap_control_tear"));
    return control;
}

std::vector<PresentMode> SwapControl::presentModes() const {
    std::vector<PresentMode> modes;
    if (interval)
        modes.push_back(PresentMode::immediate);
    if (interval || onlyFifo)
        modes.push_back(PresentMode::fifo);
    if (tear)
        modes.push_back(PresentMode::fifoRelaxed);
    return modes;
}

int swapIntervalOf(PresentMode mode) {
    switch (mode) {
    case PresentMode::immediate: return 0;
    case PresentMode::fifo: return 1;
    case PresentMode::fifoRelaxed: return -1;
    case PresentMode::mailbox: break;
    }
    throw std::runtime_error("OpenGL has no mailbox present mode: its swap interval gives immediate (0), fifo (1) "
                             "and fifo_relaxed (-1)");
}

int chooseSwapInterval(std::optional<PresentMode> requested, const SwapControl& control) {
    if (!requested)
        return 0;
    const int interval = swapIntervalOf(*requested);
    const auto modes = control.presentModes();
    if (std::find(modes.begin(), modes.end(), *requested) == modes.end())
        throw std::runtime_error(
            "OpenGL cannot present with " + presentModeWord(*requested) + " here: " +
            (modes.empty() ? "the driver has no swap control (none of GLX_EXT_swap_control, GLX_MESA_swap_control, "
                             "GLX_SGI_swap_control), so it presents as it does; run without -present"
                           : "the driver's swap control offers " + presentModeList(modes)));
    return interval;
}

std::string presentedAs(int swapInterval, const SwapControl& control) {
    if (!control.interval && !(control.onlyFifo && swapInterval > 0))
        return "driver default (no swap control)";
    return "swap interval " + std::to_string(swapInterval);
}

} // namespace base::gl
