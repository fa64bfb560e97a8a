/*
 * Creates a GL buffer lazily and sends both binding and uploads through getTarget(), so an
 * override of it changes both.
 */
#include "base/gl/Buffer.h"

namespace base {
namespace gl {

Buffer::Buffer(GLenum target, GLenum usage) : target(target), usage(usage) {}

void Buffer::createOnce() {
    if (!id)
        id = BufferObject::generated(glGenBuffers);
}

void Buffer::bind() {
    createOnce();
    glBindBuffer(getTarget(), id.get());
}

void Buffer::setData(const void* data, std::size_t size) {
    // glBufferData replaces the whole data store; null data only reserves size bytes with
    // undefined contents.
    glBufferData(getTarget(), static_cast<GLsizeiptr>(size), data, usage);
}

void Buffer::setTarget(GLenum newTarget) { target = newTarget; }

GLenum Buffer::getTarget() const { return target; }

} // namespace gl
} // namespace base
