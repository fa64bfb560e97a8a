#pragma once

#include <string>

namespace base::gl {

// The window system interface an OpenGL context was made through: GLX on
// X11, EGL on X11 when asked for (-egl) and always on Wayland.
enum class ContextApi { glx, egl };

// "glx" or "egl", as the run's JSON names it.
std::string contextApiWord(ContextApi api);

// The API of the context current on this thread: EGL when EGL has a current
// context, else GLX.
ContextApi currentContextApi();

} // namespace base::gl
