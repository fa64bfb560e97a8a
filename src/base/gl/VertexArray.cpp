/*
 * Creates the vertex array on first bind, records the buffers' attribute layouts in it and draws
 * once target and count are set. Bind it before adding buffers, because the attribute calls write
 * into whichever array is bound.
 */
#include "base/gl/VertexArray.h"

#include <stdexcept>

namespace base {
namespace gl {

void VertexArray::bind() {
    if (!id) {
        id = VertexArrayObject::generated(glGenVertexArrays);
        first = 0;
    }
    glBindVertexArray(id.get());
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
    // Every buffer added so far is applied again, in order; if two layouts share an attribute
    // index, the later buffer wins.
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
        // The attribute pointers have already captured this buffer, so unbinding it does not
        // detach them.
        glBindBuffer(buffer->getTarget(), 0);
    }
}

void VertexArray::requireDrawable() const {
    if (!drawable())
        throw std::runtime_error("base::gl::VertexArray > Attempt to use draw call (glDrawArrays) without setting "
                                 "target/offset/count");
}

bool VertexArray::draw() {
    if (!drawable())
        return false;
    glDrawArrays(target, first, count);
    return true;
}

} // namespace gl
} // namespace base
