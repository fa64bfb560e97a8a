#pragma once

#include <chrono>

namespace framework {

// The clock of the frame phases: monotonic, in seconds, and cheap enough to
// read a few times per frame.
class PhaseClock {
public:
    static double now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace framework
