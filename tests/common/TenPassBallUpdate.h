#pragma once

#include <cstdint>
#include <vector>

#include "tests/BaseBallsSceneTest.h"

namespace reference {

// The ball update as its rule reads: ten passes over the range, one step
// each. The optimised update must match it bit for bit.
inline void tenPassBallUpdate(std::vector<tests::Ball>& balls, float deltaTime, std::uint32_t first,
                              std::uint32_t last) {
    for (unsigned step = 0; step < tests::BaseBallsSceneTest::updateRepetitions; ++step)
        for (std::uint32_t i = first; i < last; ++i) {
            tests::Ball& ball = balls[i];
            ball.position += ball.velocity * deltaTime;
            for (int c = 0; c < 3; ++c) {
                if (ball.position[c] < -1.0f) {
                    ball.position[c] = -1.0f;
                    ball.velocity[c] = -ball.velocity[c];
                } else if (ball.position[c] > 1.0f) {
                    ball.position[c] = 1.0f;
                    ball.velocity[c] = -ball.velocity[c];
                }
            }
        }
}

} // namespace reference
