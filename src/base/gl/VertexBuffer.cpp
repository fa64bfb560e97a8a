/*
 * Uploads vertex bytes and keeps their layout for VertexArray, which reads it while adding
 * buffers.
 */
#include "base/gl/VertexBuffer.h"

namespace base {
namespace gl {

VertexBuffer::VertexBuffer() : Buffer(GL_ARRAY_BUFFER, GL_STATIC_DRAW) {}

void VertexBuffer::bind() {
    createOnce();
    glBindBuffer(GL_ARRAY_BUFFER, id.get());
}

GLenum VertexBuffer::getTarget() const { return GL_ARRAY_BUFFER; }

void VertexBuffer::setVertexData(const VertexData& vertexData) {
    bind();
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexData.size), vertexData.data, usage);
    // Set this before adding the buffer to an array, or the array finds no attributes.
    attributes = vertexData.attributes;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

} // namespace gl
} // namespace base
