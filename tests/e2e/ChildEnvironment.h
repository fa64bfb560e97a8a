#pragma once

#include <string>
#include <utility>
#include <vector>

namespace e2e {

using Variables = std::vector<std::pair<std::string, std::string>>;

// The whole environment of a program the tests start, so that nothing of the
// desktop or shell the suite runs from (VK_LOADER_DEBUG, MESA_*,
// WAYLAND_DISPLAY, an implicit Vulkan layer, ...) can write to its standard
// error or move its window:
// - from inherited, only the variables named in allowedInherited();
// - then forced: implicit Vulkan layers off, and the given variables (the
//   display and the software drivers);
// - then the test's own, last. A test's ASAN_OPTIONS, UBSAN_OPTIONS and
//   LD_PRELOAD are added to what is already there (':'-separated), so that
//   the sanitizer stage keeps its checks in the runs of such tests.
// Each name appears once.
Variables childEnvironment(const Variables& inherited, const Variables& forced, const Variables& test);

// What the program, the drivers and the sanitizer stage need from the test
// process's environment.
const std::vector<std::string>& allowedInherited();

// The test process's environment, as name/value pairs.
Variables currentEnvironment();

// Variables as execve takes them: "NAME=value" texts and the null-ended
// array that points into them (made before a fork).
class ExecEnvironment {
public:
    explicit ExecEnvironment(const Variables& variables);
    ExecEnvironment(const ExecEnvironment&) = delete;
    ExecEnvironment& operator=(const ExecEnvironment&) = delete;
    char* const* envp() const { return pointers.data(); }

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

} // namespace e2e
