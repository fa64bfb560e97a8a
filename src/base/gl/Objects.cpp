/*
 * Ends the life of GL objects and fences, touching GL only while a Window's context is current,
 * and polls fences for finished commands.
 */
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

Fence Fence::afterCommands() noexcept {
    Fence fence;
    fence.sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    return fence;
}

bool Fence::signalled() const noexcept {
    if (!sync)
        return false;
    // With a timeout of 0 this returns at once; GL_TIMEOUT_EXPIRED and GL_WAIT_FAILED both count
    // as not done.
    const GLenum answer = glClientWaitSync(sync, 0, 0);
    return answer == GL_ALREADY_SIGNALED || answer == GL_CONDITION_SATISFIED;
}

void Fence::reset() noexcept {
    if (sync && Window::hasCurrentContext())
        glDeleteSync(sync);
    // Cleared even when no context allowed the delete, so a second reset does nothing.
    sync = nullptr;
}

} // namespace gl
} // namespace base
