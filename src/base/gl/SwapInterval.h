#pragma once

#include <optional>
#include <vector>

#include "base/core/WindowRequest.h"

namespace base::gl {

// OpenGL presents through the swap interval, which the context creation
// API's extensions set: 0 (immediate) and 1 (fifo) with GLX_EXT_swap_control
// or GLX_MESA_swap_control (WGL_EXT_swap_control on Windows), 1 alone with
// GLX_SGI_swap_control, and -1 (fifo_relaxed) with the _tear extensions.
// There is no mailbox. Without any of them the driver presents as it does,
// and nothing can be chosen.
// EGL always has eglSwapInterval, which clamps the interval to the range
// its config allows (EGL_MIN_SWAP_INTERVAL to EGL_MAX_SWAP_INTERVAL): 0
// and 1 where the range holds them. EGL has no negative interval, so no
// fifo_relaxed (the late frame that tears), and no mailbox either.
struct SwapControl {
    bool interval = false;      // 0 and 1
    bool onlyFifo = false;      // 1 only
    bool tear = false;          // -1 too
    bool egl = false;           // set through eglSwapInterval
    bool onlyImmediate = false; // 0 only (an EGL config whose range ends at 0)

    // Needs a current context; asks EGL when the context is an EGL one.
    static SwapControl ofCurrentContext();
    // What eglSwapInterval can set within the config's range.
    static SwapControl ofEglRange(int minInterval, int maxInterval);
    // The modes that can be asked for, in the order of the command line's list.
    std::vector<PresentMode> presentModes() const;
};

// The swap interval of a mode; throws std::runtime_error for mailbox, which
// OpenGL has on no driver.
int swapIntervalOf(PresentMode mode);

// The swap interval of a requested mode; none asked for gives 0, as ever
// (set whether the driver can or not). Throws std::runtime_error naming the
// modes there are when the driver cannot give the one asked for.
int chooseSwapInterval(std::optional<PresentMode> requested, const SwapControl& control);

// What the JSON calls the way frames were presented: "swap interval 0", or,
// where the driver has no swap control, "driver default (no swap control)".
// Through EGL, the interval in effect: the one the config's range clamps it to.
std::string presentedAs(int swapInterval, const SwapControl& control);

} // namespace base::gl
