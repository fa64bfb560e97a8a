#include "base/gl/Buffer.h"

#include <utility>

#include "base/gl/Window.h"

namespace base {
namespace gl {

Buffer::Buffer(GLenum target, GLenum usage) : target(target), usage(usage) {}

Buffer::~Buffer() { release(); }

Buffer::Buffer(Buffer&& other) noexcept
    : created(std::exchange(other.created, false)),
      id(std::exchange(other.id, 0)),
      target(other.target),
      usage(other.usage) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this != &other) {
        release();
        created = std::exchange(other.created, false);
        id = std::exchange(other.id, 0);
        target = other.target;
        usage = other.usage;
    }
    return *this;
}

void Buffer::release() {
    // Without a context the buffer went with it.
    if (created && Window::hasCurrentContext())
        glDeleteBuffers(1, &id);
    created = false;
    id = 0;
}

void Buffer::createOnce() {
    if (!created) {
        glGenBuffers(1, &id);
        created = true;
    }
}

void Buffer::bind() {
    createOnce();
    glBindBuffer(getTarget(), id);
}

void Buffer::setData(const void* data, std::size_t size) {
    glBufferData(getTarget(), static_cast<GLsizeiptr>(size), data, usage);
}

void Buffer::setTarget(GLenum newTarget) { target = newTarget; }

GLenum Buffer::getTarget() const { return target; }

} // namespace gl
} // namespace base
