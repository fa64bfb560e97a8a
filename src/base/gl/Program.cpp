/*
 * Turns a vertex and a fragment shader into a linked program and sets uniforms on it by name.
 * Building links first, then scans both sources for uniform names and asks the driver for each
 * location, so later lookups read a map instead of calling GL. The linked flag guards both
 * repeated builds and use(). Setting a uniform acts on whichever program is bound, so use() has to
 * come first.
 */
#include "base/gl/Program.h"

#include "base/gl/ObjectLog.h"

#include <sstream>
#include <stdexcept>

#include <glm/gtc/type_ptr.hpp>

namespace base {
namespace gl {

GLuint Program::getId() {
    if (!id) {
        id.reset(glCreateProgram());
        // A fresh program object is not linked, whatever the flag said about an earlier one.
        linked = false;
    }
    return id.get();
}

void Program::build(Shader& vertexShader, Shader& fragmentShader) {
    getId();
    if (linked)
        return;
    link(vertexShader, fragmentShader);
    // Locations can be asked for only after a successful link; link throws before this point
    // otherwise.
    findUniforms(vertexShader);
    findUniforms(fragmentShader);
}

void Program::buildFromFiles(const std::string& vertexPath, const std::string& fragmentPath) {
    Shader fragmentShader(GL_FRAGMENT_SHADER);
    fragmentShader.loadFromFile(fragmentPath);
    Shader vertexShader(GL_VERTEX_SHADER);
    vertexShader.loadFromFile(vertexPath);
    build(vertexShader, fragmentShader);
}

void Program::link(Shader& vertexShader, Shader& fragmentShader) {
    glAttachShader(getId(), vertexShader.getId());
    glAttachShader(id.get(), fragmentShader.getId());
    glLinkProgram(id.get());
    const auto result = ObjectLog::read(id.get(), GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog);
    // The log rarely names a file; a file without main links but does not compile.
    if (!result.succeeded)
        throw std::runtime_error("Program linking failed:\nFiles: " + vertexShader.getPath() + ", " +
                                 fragmentShader.getPath() + "\nMessage:\n" + result.log);
    linked = true;
}

std::vector<std::string> Program::uniformNames(const std::string& source) {
    std::vector<std::string> names;
    std::istringstream stream(source);
    std::string word;
    while (stream >> word) {
        if (word != "uniform")
            continue;
        std::string type;
        std::string name;
        stream >> type;
        // For "uniform highp vec4 lights[4];" the type is read as highp, then again as vec4; the
        // name arrives as "lights[4];" and loses its ';' and then its subscript, leaving "lights".
        if (type == "highp" || type == "mediump" || type == "lowp")
            stream >> type;
        stream >> name;
        if (!name.empty() && name.back() == ';')
            name.pop_back();
        const auto bracket = name.rfind('[');
        if (bracket != std::string::npos)
            name.erase(bracket);
        // A declaration cut off by the end of the text has no name to record.
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

// A name the linker dropped as unused is stored with -1, which the glUniform calls ignore
// silently. A name declared in both shaders is stored once, with the same location.
void Program::findUniforms(const Shader& shader) {
    for (const auto& name : uniformNames(shader.getSource()))
        uniforms[name] = glGetUniformLocation(getId(), name.c_str());
}

void Program::use() {
    if (linked)
        glUseProgram(id.get());
}

// Unlike uniformLocation, an unknown name does not throw here; a recorded one may still give -1.
std::optional<GLint> Program::findUniformLocation(const std::string& name) const {
    const auto found = uniforms.find(name);
    if (found == uniforms.end())
        return std::nullopt;
    return found->second;
}

// The location is looked up before the GL function pointer is touched: an
// unknown name throws without any GL call, even without a context.
void Program::setUniform(const std::string& name, const glm::vec4& value) {
    const GLint location = uniformLocation(name);
    glUniform4fv(location, 1, glm::value_ptr(value));
}

void Program::setUniform(const std::string& name, const glm::mat4& value) {
    const GLint location = uniformLocation(name);
    // GL_FALSE because glm stores matrices column by column, as GL expects them.
    glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(value));
}

} // namespace gl
} // namespace base
