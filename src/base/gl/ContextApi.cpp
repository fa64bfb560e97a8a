#include "base/gl/ContextApi.h"

#include <EGL/egl.h>

namespace base::gl {

std::string contextApiWord(ContextApi api) { return api == ContextApi::egl ? "egl" : "glx"; }

ContextApi currentContextApi() {
    // The window library loads the same libEGL (libglvnd's), so its context is the one EGL reports here.
    return eglGetCurrentContext() != EGL_NO_CONTEXT ? ContextApi::egl : ContextApi::glx;
}

} // namespace base::gl
