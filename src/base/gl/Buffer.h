#pragma once

#include <cstddef>

#include <GL/glew.h>

#include "base/gl/Objects.h"

namespace base {
namespace gl {

// A GL buffer object with its binding target and usage hint; the GL object
// is made on first bind.
class Buffer {
public:
    Buffer(GLenum target, GLenum usage);
    virtual ~Buffer() = default;

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer(Buffer&&) noexcept = default;
    Buffer& operator=(Buffer&&) noexcept = default;

    virtual void bind();
    // Uploads to the buffer bound to getTarget(); bind first.
    virtual void setData(const void* data, std::size_t size);
    virtual void setTarget(GLenum newTarget);
    virtual GLenum getTarget() const;

protected:
    void createOnce();

    BufferObject id;
    GLenum target;
    GLenum usage;
};

} // namespace gl
} // namespace base
