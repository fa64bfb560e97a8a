/*
 * Looks up a uniform's location through its Program and records the outcome as the state that
 * set() goes by.
 */
#include "base/gl/Uniform.h"

#include <utility>

#include "base/gl/Program.h"

namespace base {
namespace gl {

Uniform::Uniform(Program& program, std::string name, Need need)
    : program(&program),
      name(std::move(name)),
      need(need) {}

void Uniform::resolve() {
    if (need == Need::required) {
        // A throw here leaves the state unresolved, so the next use looks again.
        location = program->uniformLocation(name);
        state = State::located;
        return;
    }
    const auto found = program->findUniformLocation(name);
    state = found ? State::located : State::absent;
    location = found.value_or(-1);
}

} // namespace gl
} // namespace base
