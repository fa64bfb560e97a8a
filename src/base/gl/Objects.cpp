#include "base/gl/Objects.h"

#include "base/gl/Window.h"

namespace base {
namespace gl {

void deleteObject(ObjectKind kind, GLuint name) noexcept {
    if (!Window::hasCurrentContext())
        return;
    switch (kind) {
    case ObjectKind::buffer: glDeleteBuffers(1, &name); break;
    case ObjectKind::shader: glDeleteShader(name); break;
    case ObjectKind::program: glDeleteProgram(name); break;
    case ObjectKind::vertexArray: glDeleteVertexArrays(1, &name); break;
    case ObjectKind::query: glDeleteQueries(1, &name); break;
    case ObjectKind::texture: glDeleteTextures(1, &name); break;
    case ObjectKind::framebuffer: glDeleteFramebuffers(1, &name); break;
    }
}

} // namespace gl
} // namespace base
