#pragma once

#include <string>

#include <GL/glew.h>

#include "base/gl/Objects.h"

namespace base {
namespace gl {

// One GLSL shader compiled from a file; the GL object is made on first use.
class Shader {
public:
    explicit Shader(GLenum type);

    GLuint getId();
    // Reads and compiles the file once; later calls on a compiled shader do
    // nothing. Throws std::runtime_error when the file or the source is bad.
    void loadFromFile(const std::string& filePath);
    // Compiles the source read; throws std::runtime_error with the file and
    // the driver's log when it does not compile.
    void compile();

    const std::string& getSource() const { return source; }
    const std::string& getPath() const { return path; }

private:
    ShaderObject id;
    // The shader object in id compiled.
    bool compiled = false;
    GLenum type;
    std::string path;
    std::string source;
};

} // namespace gl
} // namespace base
