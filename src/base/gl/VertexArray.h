#pragma once

#include <vector>

#include <GL/glew.h>

#include "base/gl/Objects.h"
#include "base/gl/VertexBuffer.h"

namespace base {
namespace gl {

// A vertex array object that applies the layouts of its vertex buffers and
// issues glDrawArrays. The buffers are not owned and must outlive it.
class VertexArray {
public:
    void bind();
    void unbind();
    void setTarget(GLenum mode);
    void setCount(GLsizei vertexCount);
    // The array must be bound.
    void addVertexBuffer(VertexBuffer& vertexBuffer);
    // Without target or count it reports the misuse and draws nothing.
    // True when a draw call was issued.
    bool draw();

private:
    void applyAttributes();

    VertexArrayObject id;
    bool targetSet = false;
    bool countSet = false;
    GLint first = 0;
    GLsizei count = 0;
    GLenum target = GL_TRIANGLES;
    std::vector<VertexBuffer*> buffers;
};

} // namespace gl
} // namespace base
