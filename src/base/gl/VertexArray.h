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
    // Ends the set-up of an array that draw() is to draw: throws
    // std::runtime_error "base::gl::VertexArray > Attempt to use draw call
    // (glDrawArrays) without setting target/offset/count" unless setTarget
    // and setCount were called, so that no frame finds the array unready.
    void requireDrawable() const;
    // Every draw: nothing here prints, allocates or throws. An array that
    // requireDrawable() would refuse draws nothing. True when a draw call was
    // issued.
    bool draw();

private:
    void applyAttributes();
    bool drawable() const { return targetSet && countSet; }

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
