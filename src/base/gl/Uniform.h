#pragma once

#include <string>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace base {
namespace gl {

class Program;

// One uniform of a program, by name, for setting it every draw: its location
// is looked up in the program's map once, on first use, and kept. A required
// uniform that the program does not have throws std::out_of_range at that
// first use, as Program::setUniform does; an optional one is then simply
// absent, and nothing is set.
class Uniform {
public:
    enum class Need { required, optional };

    Uniform(Program& program, std::string name, Need need = Need::required);

    // Whether the program has the uniform (the first call looks it up).
    bool present() {
        if (state == State::unresolved)
            resolve();
        return state == State::located;
    }
    // glUniform1f / glUniform4fv / glUniformMatrix4fv at the uniform's
    // location, count 1; nothing for an absent optional uniform. Every draw
    // calls them.
    void set(float value) {
        if (present())
            glUniform1f(location, value);
    }
    void set(const glm::vec4& value) {
        if (present())
            glUniform4fv(location, 1, glm::value_ptr(value));
    }
    void set(const glm::mat4& value) {
        if (present())
            glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(value));
    }

private:
    enum class State { unresolved, located, absent };

    void resolve();

    Program* program;
    std::string name;
    Need need;
    State state = State::unresolved;
    GLint location = -1;
};

} // namespace gl
} // namespace base
