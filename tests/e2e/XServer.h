#pragma once

#include <cstdio>
#include <string>

#include <sys/types.h>

namespace e2e {

// The X server of this test process: a private Xvfb started on first use,
// on a display number it picks itself (-displayfd), and stopped when the
// process ends. Tests that run in parallel thus never see each other's
// windows. The server also goes when the test process dies without cleaning
// up (a crash or CTest's timeout kill): it gets SIGTERM with its parent.
class XServer {
public:
    // ":N" of the running server, started by the first call. Throws
    // std::runtime_error with the server's own output when it cannot start.
    static const std::string& display();
    // Empty while the server runs; otherwise how it ended and what it wrote,
    // for the message of a test that can no longer reach it.
    static std::string failure();

    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

private:
    XServer();
    ~XServer();
    static XServer& instance();

    pid_t pid = -1;
    std::string name;
    std::FILE* log = nullptr;
};

} // namespace e2e
