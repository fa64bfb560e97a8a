#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "base/gl/Shader.h"

namespace base {
namespace gl {

// A linked vertex and fragment shader with a map from uniform names to
// locations. The names come from scanning the shader sources, not from the
// driver.
class Program {
public:
    Program() = default;
    ~Program();

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    Program(Program&& other) noexcept;
    Program& operator=(Program&& other) noexcept;

    GLuint getId();
    // Links once; a linked program is left unchanged.
    void build(Shader& vertexShader, Shader& fragmentShader);
    // Compiles the fragment shader file first, then the vertex shader file,
    // and builds; the shader objects go once the program is linked.
    void buildFromFiles(const std::string& vertexPath, const std::string& fragmentPath);
    bool link(Shader& vertexShader, Shader& fragmentShader);
    void findUniforms(const Shader& shader);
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
    void release();

    bool linked = false;
    bool created = false;
    GLuint id = 0;
    std::unordered_map<std::string, GLint> uniforms;
};

} // namespace gl
} // namespace base
