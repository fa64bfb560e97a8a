#pragma once

#include <cstdio>
#include <string>

#include <sys/types.h>

namespace e2e {

// The X server of this test process, started or found on first use.
//
// Run by CTest with the resource file of the build (./test.sh passes it),
// a test holds one of the "xserver" slots, which no other test holds at the
// same time: it uses the Xvfb of its slot, started by the first test of the
// ctest run that held the slot and kept for the tests after it, so that a
// run starts a few servers instead of one per test. Tests that run in
// parallel hold different slots and thus never see each other's windows;
// the program's windows go with its process. The slot's server ends with
// the ctest run: a watchdog stops it when CTest is gone, and the test
// `XServers` stops it at the end (the cleanup of the end-to-end fixture).
//
// Without a slot (the test binary run by hand, or CTest without the
// resource file), the test process starts a private Xvfb and stops it when
// it ends, also when it dies without cleaning up (a crash or CTest's
// timeout kill): the server gets SIGTERM with its parent.
//
// Either way the server picks a free display number itself (-displayfd).
class XServer {
public:
    // ":N" of the running server, started by the first call. Throws
    // std::runtime_error with the server's own output when it cannot start.
    static const std::string& display();
    // Empty while the server runs; otherwise how it ended and what it wrote,
    // for the message of a test that can no longer reach it.
    static std::string failure();
    // Stops the servers of this ctest run's slots (the cleanup test); returns
    // how many it stopped.
    static int stopSlotServers();

    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

private:
    XServer();
    ~XServer();
    static XServer& instance();
    void startPrivate();
    bool useSlot(const std::string& slot);

    pid_t pid = -1;      // the private server
    pid_t watchdog = -1; // the slot's server's watchdog, not a child of this process
    unsigned long long watchdogStart = 0;
    std::string logPath; // the slot's server's output
    std::string name;
    std::FILE* log = nullptr;
};

} // namespace e2e
