#pragma once

#include <utility>

#include <GL/glew.h>

#include "base/gl/Handle.h"

namespace base {
namespace gl {

// The kinds of GL object the toolkit and the tests own.
enum class ObjectKind { buffer, shader, program, vertexArray, query, texture, framebuffer };

// Deletes an object of the kind only while a context made by a Window is
// current: once the window is gone its context took the objects with it, and
// there is no function left to call.
void deleteObject(ObjectKind kind, GLuint name) noexcept;

template <ObjectKind kind>
struct DeleteObject {
    void operator()(GLuint name) const noexcept { deleteObject(kind, name); }
};

using BufferObject = Handle<DeleteObject<ObjectKind::buffer>>;
using ShaderObject = Handle<DeleteObject<ObjectKind::shader>>;
using ProgramObject = Handle<DeleteObject<ObjectKind::program>>;
using VertexArrayObject = Handle<DeleteObject<ObjectKind::vertexArray>>;
using QueryObject = Handle<DeleteObject<ObjectKind::query>>;
using TextureObject = Handle<DeleteObject<ObjectKind::texture>>;
using FramebufferObject = Handle<DeleteObject<ObjectKind::framebuffer>>;

// The one owner of a fence sync object (glFenceSync), deleted as the
// handles above delete theirs.
class Fence {
public:
    Fence() noexcept = default;
    ~Fence() { reset(); }
    Fence(const Fence&) = delete;
    Fence& operator=(const Fence&) = delete;
    Fence(Fence&& other) noexcept : sync(std::exchange(other.sync, nullptr)) {}
    Fence& operator=(Fence&& other) noexcept {
        if (this != &other) {
            reset();
            sync = std::exchange(other.sync, nullptr);
        }
        return *this;
    }

    // A fence behind every command issued so far.
    static Fence afterCommands() noexcept;
    explicit operator bool() const noexcept { return sync != nullptr; }
    // Whether the commands before it are done, asked without waiting (a
    // timeout of 0, no flush: the frame's buffer swap flushes).
    bool signalled() const noexcept;
    void reset() noexcept;

private:
    GLsync sync = nullptr;
};

} // namespace gl
} // namespace base
