/*
 * Reads GLSL text from a file and compiles it into a lazily created shader object; a failed
 * compile throws and leaves compiled false, so another load reads the file again.
 */
#include "base/gl/Shader.h"

#include "base/gl/ObjectLog.h"

#include <stdexcept>

#include "base/core/File.h"

namespace base {
namespace gl {

Shader::Shader(GLenum type) : type(type) {}

GLuint Shader::getId() {
    if (!id) {
        id.reset(glCreateShader(type));
        compiled = false;
    }
    return id.get();
}

void Shader::loadFromFile(const std::string& filePath) {
    getId();
    if (compiled)
        return;
    path = filePath;
    source = File::readText(filePath);
    compile();
}

void Shader::compile() {
    const char* text = source.c_str();
    // The null length array tells GL that the text ends at its null character.
    glShaderSource(getId(), 1, &text, nullptr);
    glCompileShader(id.get());
    const auto result = ObjectLog::read(id.get(), GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog);
    if (!result.succeeded)
        throw std::runtime_error("Shader compilation failed:\nFile: " + path + "\nMessage:\n" + result.log);
    compiled = true;
}

} // namespace gl
} // namespace base
