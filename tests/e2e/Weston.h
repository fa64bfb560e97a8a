#pragma once

#include <string>

#include <sys/types.h>

#include "ChildEnvironment.h"
#include "ProcessRunner.h"

namespace e2e {

// A headless weston of the test process's own, for runs in a Wayland
// session: its own runtime directory (mode 0700 under TMPDIR, else /tmp), a
// socket named after the process, one 800 x 600 output that pixman draws,
// so that the screenshooter (which --debug offers) reads what the clients
// drew. It runs as the test process's user. Stopped, and its directory
// removed, when destroyed.
class Weston {
public:
    // Throws std::runtime_error with weston's log when it is not up within 20 s.
    Weston();
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    // A program's variables for this session: WAYLAND_DISPLAY,
    // XDG_RUNTIME_DIR, and LD_LIBRARY_PATH to Debian's GLFW built for
    // Wayland (unpacked under the build directory).
    Variables session() const;

    // The whole output, through weston-screenshooter; false, with why in
    // `why`, when no picture could be taken.
    bool screenshot(Screenshot& shot, std::string& why) const;

    // What weston wrote so far.
    std::string log() const;

private:
    std::string runtimeDirectory;
    std::string socket;
    pid_t pid = -1;

    void stop();
};

} // namespace e2e
