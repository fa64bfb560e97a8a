/*
 * Works out which swap intervals the current OpenGL context can use and turns a requested present
 * mode into one of them. ofCurrentContext gathers the abilities into a SwapControl, from the EGL
 * config's range or from the extensions GLFW reports. chooseSwapInterval checks a request against
 * it, and presentedAs words the interval for the record. Nothing here sets the interval; these
 * functions only compute and describe it.
 */
#include "base/gl/SwapInterval.h"

#include <algorithm>
#include <stdexcept>

#include <EGL/egl.h>
#include <GLFW/glfw3.h>

#include "base/gl/ContextApi.h"

namespace base::gl {

namespace {

// The swap interval range of the current EGL context's config.
SwapControl ofCurrentEglContext() {
    const EGLDisplay display = eglGetCurrentDisplay();
    EGLint configId = 0, count = 0, minInterval = 1, maxInterval = 1;
    EGLConfig config = nullptr;
    if (eglQueryContext(display, eglGetCurrentContext(), EGL_CONFIG_ID, &configId) != EGL_TRUE)
        throw std::runtime_error("EGL cannot tell the config of the current context");
    // With EGL_CONFIG_ID given, eglChooseConfig ignores other attributes, so one config at most
    // can match; any other count is treated as an error.
    const EGLint attributes[] = {EGL_CONFIG_ID, configId, EGL_NONE};
    if (eglChooseConfig(display, attributes, &config, 1, &count) != EGL_TRUE || count != 1 ||
        eglGetConfigAttrib(display, config, EGL_MIN_SWAP_INTERVAL, &minInterval) != EGL_TRUE ||
        eglGetConfigAttrib(display, config, EGL_MAX_SWAP_INTERVAL, &maxInterval) != EGL_TRUE)
        throw std::runtime_error("EGL cannot tell the swap intervals of the current context's config");
    return SwapControl::ofEglRange(minInterval, maxInterval);
}

} // namespace

SwapControl SwapControl::ofEglRange(int minInterval, int maxInterval) {
    SwapControl control;
    control.egl = true;
    // A range of 0 to 1 sets interval, 1 to 1 sets onlyFifo and 0 to 0 sets onlyImmediate. A range
    // of 2 to 4 holds neither value, so all three stay false and presentModes is empty.
    const bool immediate = minInterval <= 0 && maxInterval >= 0;
    const bool fifo = minInterval <= 1 && maxInterval >= 1;
    control.interval = immediate && fifo;
    control.onlyFifo = fifo && !immediate;
    control.onlyImmediate = immediate && !fifo;
    return control;
}

SwapControl SwapControl::ofCurrentContext() {
    if (currentContextApi() == ContextApi::egl)
        return ofCurrentEglContext();
    const auto has = [](const char* extension) { return glfwExtensionSupported(extension) == GLFW_TRUE; };
    SwapControl control;
    control.interval = has("GLX_EXT_swap_control") || has("GLX_MESA_swap_control") || has("WGL_EXT_swap_control");
    // The SGI extension counts only when no fuller one is there, which keeps interval and onlyFifo
    // from both being set.
    control.onlyFifo = !control.interval && has("GLX_SGI_swap_control");
    // The tear extensions build on a base swap control, so on their own they add no mode.
    control.tear = control.interval && (has("GLX_EXT_swap_control_tear") || has("WGL_EXT_swap_control_tear"));
    return control;
}

std::vector<PresentMode> SwapControl::presentModes() const {
    std::vector<PresentMode> modes;
    if (interval || onlyImmediate)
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
    // Mailbox leaves the switch by its break and ends here.
    throw std::runtime_error("OpenGL has no mailbox present mode: its swap interval gives immediate (0), fifo (1) "
                             "and fifo_relaxed (-1)");
}

int chooseSwapInterval(std::optional<PresentMode> requested, const SwapControl& control) {
    if (!requested)
        return 0;
    // Runs before the list of modes is consulted, so mailbox fails with its own message rather
    // than the one below.
    const int interval = swapIntervalOf(*requested);
    const auto modes = control.presentModes();
    if (std::find(modes.begin(), modes.end(), *requested) == modes.end())
        throw std::runtime_error(
            "OpenGL cannot present with " + presentModeWord(*requested) + " here: " +
            (modes.empty()
                 ? (control.egl ? std::string("the EGL config's swap intervals hold neither 0 nor 1")
                                : std::string("the driver has no swap control (none of "
                                              "GLX_EXT_swap_control, GLX_MESA_swap_control, "
                                              "GLX_SGI_swap_control), so it presents as it does")) +
                       "; run without -present"
                 : "the driver's swap control offers " + presentModeList(modes) +
                       (control.egl && *requested == PresentMode::fifoRelaxed ? " (EGL has no negative swap interval)"
                                                                              : "")));
    return interval;
}

// With an EGL config range of 1 to 1, a swapInterval of 0 is reported as "swap interval 1".
std::string presentedAs(int swapInterval, const SwapControl& control) {
    // EGL clamps the interval to its config's range.
    if (control.egl && control.onlyFifo)
        swapInterval = 1;
    if (control.egl && control.onlyImmediate)
        swapInterval = 0;
    // onlyFifo from the SGI extension with interval 0 ends here too: that control cannot set 0, so
    // the frames count as presented the driver's way.
    if (!control.interval && !(control.onlyFifo && swapInterval > 0) && !(control.onlyImmediate && swapInterval == 0))
        return "driver default (no swap control)";
    return "swap interval " + std::to_string(swapInterval);
}

} // namespace base::gl
