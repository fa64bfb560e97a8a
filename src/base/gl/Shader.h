#pragma once

#include <string>

#include <GL/glew.h>

namespace base {
namespace gl {

// One GLSL shader compiled from a file; the GL object is made on first use.
class Shader {
public:
    explicit Shader(GLenum type);
    ~Shader();

    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    Shader(Shader&& other) noexcept;
    Shader& operator=(Shader&& other) noexcept;

    GLuint getId();
    // Reads and compiles the file once; later calls on a compiled shader do
    // nothing. Throws std::runtime_error when the file or the source is bad.
    void loadFromFile(const std::string& filePath);
    bool compile();

    const std::string& getSource() const { return source; }
    const std::string& getPath() const { return path; }

private:
    void release();

    bool created = false;
    bool compiled = false;
    GLenum type;
    GLuint id = 0;
    std::string path;
    std::string source;
};

} // namespace gl
} // namespace base
