#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "base/gl/Objects.h"
#include "base/gl/Shader.h"

namespace base {
namespace gl {

// A linked vertex and fragment shader with a map from uniform names to
// locations. The names come from scanning the shader sources, not from the
// driver.
class Program {
public:
    GLuint getId();
    // Links once; a linked program is left unchanged. Throws as link does.
    void build(Shader& vertexShader, Shader& fragmentShader);
    // Compiles the fragment shader file first, then the vertex shader file,
    // and builds; the shader objects go once the program is linked. Throws
    // std::runtime_error for a file that cannot be read, or a shader that
    // does not compile or link.
    void buildFromFiles(const std::string& vertexPath, const std::string& fragmentPath);
    // Throws std::runtime_error with the files and the driver's log when the
    // shaders do not link.
    void link(Shader& vertexShader, Shader& fragmentShader);
    void findUniforms(const Shader& shader);
    // Every frame: binds the program; one never linked (build was never
    // called, or threw and ended the set-up) binds nothing.
    void use();

    // Throw std::out_of_range for a name the scan never recorded.
    void setUniform(const std::string& name, const glm::vec4& value);
    void setUniform(const std::string& name, const glm::mat4& value);
    // The location the scan recorded for the name: std::out_of_range, as
    // above, or none for a name it never recorded.
    GLint uniformLocation(const std::string& name) const { return uniforms.at(name); }
    std::optional<GLint> findUniformLocation(const std::string& name) const;

    // The names of the uniform declarations in a GLSL source, in order: the
    // word after "uniform" and its type (a precision qualifier skipped), with
    // a trailing ';' and any array subscript removed.
    static std::vector<std::string> uniformNames(const std::string& source);

private:
    // The program object in id linked.
    bool linked = false;
    ProgramObject id;
    std::unordered_map<std::string, GLint> uniforms;
};

} // namespace gl
} // namespace base
