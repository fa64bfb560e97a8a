#pragma once

#include <utility>

#include <GL/glew.h>

namespace base {
namespace gl {

// The one owner of a GL object's name. A name other than 0 is deleted through
// Deleter (a default-constructible callable taking the name, which must not
// throw) when the handle goes, is reset or is assigned another handle; moving
// hands the name over and leaves 0 behind. 0 is no object: GL never gives an
// object that name.
template <typename Deleter>
class Handle {
public:
    Handle() noexcept = default;
    explicit Handle(GLuint name) noexcept : name(name) {}
    ~Handle() { reset(); }

    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : name(other.release()) {}
    // Deletes the name held before; assigning a handle to itself keeps its name.
    Handle& operator=(Handle&& other) noexcept {
        reset(other.release());
        return *this;
    }

    // One name made by a glGen* function (count, names), owned from the call on.
    template <typename Generate>
    static Handle generated(Generate generate) {
        GLuint made = 0;
        generate(1, &made);
        return Handle(made);
    }

    GLuint get() const noexcept { return name; }
    explicit operator bool() const noexcept { return name != 0; }

    // Deletes the name held (if any) and holds newName instead.
    void reset(GLuint newName = 0) noexcept {
        static_assert(noexcept(Deleter{}(GLuint{})), "a deleter runs in destructors: it must not throw");
        const GLuint old = std::exchange(name, newName);
        if (old != 0)
            Deleter{}(old);
    }
    // Gives the name up without deleting it; the handle holds 0.
    GLuint release() noexcept { return std::exchange(name, 0); }

private:
    GLuint name = 0;
};

} // namespace gl
} // namespace base
