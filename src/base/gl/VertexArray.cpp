#include "base/gl/VertexArray.h"

#include <iostream>
#include <utility>

#include "base/gl/Window.h"

namespace base {
namespace gl {

VertexArray::~VertexArray() { release(); }

VertexArray::VertexArray(VertexArray&& other) noexcept
    : created(std::exchange(other.created, false)),
      targetSet(other.targetSet),
      countSet(other.countSet),
      id(std::exchange(other.id, 0)),
      first(other.first),
      count(other.count),
      target(other.target),
      buffers(std::move(other.buffers)) {}

VertexArray& VertexArray::operator=(VertexArray&& other) noexcept {
    if (this != &other) {
        release();
        created = std::exchange(other.created, false);
        targetSet = other.targetSet;
        countSet = other.countSet;
        id = std::exchange(other.id, 0);
        first = other.first;
        count = other.count;
        target = other.target;
        buffers = std::move(other.buffers);
    }
    return *this;
}

void VertexArray::release() {
    // Without a context the vertex array went with it.
    if (created && Window::hasCurrentContext())
        glDeleteVertexArrays(1, &id);
    created = false;
    id = 0;
}

void VertexArray::bind() {
    if (!created) {
        glGenVertexArrays(1, &id);
        created = true;
        first = 0;
    }
    glBindVertexArray(id);
}

void VertexArray::unbind() { glBindVertexArray(0); }

void VertexArray::setTarget(GLenum mode) {
    target = mode;
    targetSet = true;
}

void VertexArray::setCount(GLsizei vertexCount) {
    count = vertexCount;
    countSet = true;
}

void VertexArray::addVertexBuffer(VertexBuffer& vertexBuffer) {
    buffers.push_back(&vertexBuffer);
    applyAttributes();
}

void VertexArray::applyAttributes() {
    for (VertexBuffer* buffer : buffers) {
        buffer->bind();
        for (const auto& attribute : buffer->getAttributes()) {
            glEnableVertexAttribArray(attribute.index);
            glVertexAttribPointer(attribute.index, attribute.size, attribute.type, attribute.normalized,
                                  attribute.stride, reinterpret_cast<const void*>(attribute.offset));
        }
        glBindBuffer(buffer->getTarget(), 0);
    }
}

bool VertexArray::draw() {
    if (targetSet && countSet) {
        glDrawArrays(target, first, count);
        return true;
    }
    std::cerr << "base::gl::VertexArray > Attempt to use draw call (glDrawArrays) without setting "
                 "target/offset/count";
    return false;
}

} // namespace gl
} // namespace base
