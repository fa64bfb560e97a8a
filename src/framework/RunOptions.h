#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/core/WindowRequest.h"

namespace framework {

constexpr float defaultTimeLimit = 15.0f;

// What the command line asks of one run besides the test itself.
struct RunOptions {
    bool benchmark = false;
    // Without -time but with -frames: no time limit (infinity).
    float timeLimit = defaultTimeLimit;
    // Measured frames after which a benchmark run ends (-frames); none: only the time limit ends it.
    std::optional<std::uint32_t> frameLimit;
    // Measured frames before which the time limit does not end a benchmark run (-min-frames).
    std::optional<std::uint32_t> minFrames;
    std::optional<std::uint32_t> seed;
    // -still: every frame is updated and drawn at the scene's start.
    bool still = false;
    // -ramp: a benchmark run of the draw-call ramp down to this floor (-ramp-fps).
    bool ramp = false;
    double rampFloorFps = 30.0;
    std::string frameTimesPath; // empty: no CSV
    std::string jsonPath;       // empty: no JSON
    // -size, -fullscreen, -present, -egl: the window and how its frames are presented.
    base::WindowRequest window;
    // -device: a Vulkan device by index or a part of its name; empty: the best by type.
    std::string device;
};

} // namespace framework
