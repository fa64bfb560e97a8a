#pragma once

#include <string>
#include <vector>

#include <GL/glew.h>

namespace base {
namespace gl {

// The status flag and the driver's info log of a shader or program object,
// read through the matching pair of GL queries.
struct ObjectLog {
    bool succeeded = false;
    std::string log;

    template <typename GetInteger, typename GetLog>
    static ObjectLog read(GLuint id, GLenum statusName, GetInteger getInteger, GetLog getLog) {
        ObjectLog result;
        GLint status = GL_FALSE;
        GLint logLength = 0;
        getInteger(id, statusName, &status);
        getInteger(id, GL_INFO_LOG_LENGTH, &logLength);
        if (logLength > 0) {
            std::vector<GLchar> buffer(static_cast<std::size_t>(logLength), '\0');
            getLog(id, logLength, nullptr, buffer.data());
            result.log = buffer.data();
        }
        result.succeeded = status == GL_TRUE;
        return result;
    }
};

} // namespace gl
} // namespace base
