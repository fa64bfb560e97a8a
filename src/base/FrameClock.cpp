/*
 * Reads the frames' time directly from GLFW's timer, in seconds.
 */
#include "base/FrameClock.h"

#include <GLFW/glfw3.h>

namespace base {

double FrameClock::now() { return glfwGetTime(); }

} // namespace base
