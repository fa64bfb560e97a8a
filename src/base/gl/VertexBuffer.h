#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/gl/Buffer.h"

namespace base {
namespace gl {

// The arguments of one glVertexAttribPointer call.
struct VertexAttribute {
    GLuint index;
    GLint size;
    GLenum type;
    GLboolean normalized;
    GLsizei stride;
    std::uintptr_t offset;
};

struct VertexData {
    const void* data;
    std::size_t size;
    std::vector<VertexAttribute> attributes;
};

// An array buffer that remembers the layout of the data last uploaded.
class VertexBuffer : public Buffer {
public:
    VertexBuffer();
    ~VertexBuffer() override = default;

    VertexBuffer(VertexBuffer&&) noexcept = default;
    VertexBuffer& operator=(VertexBuffer&&) noexcept = default;

    void bind() override;
    GLenum getTarget() const override;

    void setVertexData(const VertexData& vertexData);

    const std::vector<VertexAttribute>& getAttributes() const { return attributes; }

private:
    std::vector<VertexAttribute> attributes;
};

} // namespace gl
} // namespace base
