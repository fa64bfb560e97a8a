#include "base/gl/Shader.h"

#include "base/gl/ObjectLog.h"

#include <stdexcept>
#include <utility>

#include "base/core/File.h"
#include "base/gl/Window.h"

namespace base {
namespace gl {

Shader::Shader(GLenum type) : type(type) {}

Shader::~Shader() { release(); }

Shader::Shader(Shader&& other) noexcept
    : created(std::exchange(other.created, false)),
      compiled(std::exchange(other.compiled, false)),
      type(other.type),
      id(std::exchange(other.id, 0)),
      path(std::move(other.path)),
      source(std::move(other.source)) {}

Shader& Shader::operator=(Shader&& other) noexcept {
    if (this != &other) {
        release();
        created = std::exchange(other.created, false);
        compiled = std::exchange(other.compiled, false);
        type = other.type;
        id = std::exchange(other.id, 0);
        path = std::move(other.path);
        source = std::move(other.source);
    }
    return *this;
}

void Shader::release() {
    // Without a context the shader went with it.
    if (created && Window::hasCurrentContext())
        glDeleteShader(id);
    created = false;
    id = 0;
}

GLuint Shader::getId() {
    if (!created) {
        id = glCreateShader(type);
        created = true;
    }
    return id;
}

void Shader::loadFromFile(const std::string& filePath) {
    getId();
    if (compiled)
        return;
    path = filePath;
    source = File::readText(filePath);
    compiled = compile();
}

bool Shader::compile() {
    const char* text = source.c_str();
    glShaderSource(id, 1, &text, nullptr);
    glCompileShader(id);
    const auto result = ObjectLog::read(id, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog);
    if (result.succeeded)
        return true;
    throw std::runtime_error("Shader compilation failed:\nFile: " + path + "\nMessage:\n" + result.log);
}

} // namespace gl
} // namespace base
