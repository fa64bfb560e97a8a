#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace framework {

constexpr float defaultTimeLimit = 15.0f;

// What the command line asks of one run besides the test itself.
struct RunOptions {
    bool benchmark = false;
    float timeLimit = defaultTimeLimit;
    std::optional<std::uint32_t> seed;
    std::string frameTimesPath; // empty: no CSV
    std::string jsonPath;       // empty: no JSON
};

} // namespace framework
