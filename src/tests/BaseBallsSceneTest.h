#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <nlohmann/json_fwd.hpp>

#include "base/core/WorkSplit.h"

namespace tests {

// One ball; renderers hand bytes 0..15 (position) and 16..31 (color) to the
// shaders straight from the array.
struct Ball {
    glm::vec4 position;
    glm::vec4 color;
    glm::vec4 velocity;
};
static_assert(sizeof(Ball) == 48, "Ball records are 48 contiguous bytes");

// The API-independent part of test 1: 200,000 balls bouncing inside the
// [-1, 1] cube and the sphere mesh each of them is drawn with.
class BaseBallsSceneTest {
public:
    static constexpr std::uint32_t ballCount = 200000;
    static constexpr float ballSpeed = 0.3f;
    static constexpr unsigned updateRepetitions = 10;

    // The balls start from the seed, so that two runs (and the two APIs)
    // can start from the same balls; without one, from std::random_device.
    explicit BaseBallsSceneTest(std::optional<std::uint32_t> seed = std::nullopt);
    virtual ~BaseBallsSceneTest() = default;

    void initScene();

    // Advances balls [first, last) by updateRepetitions steps of deltaTime.
    // Calls on disjoint ranges may run concurrently.
    void updateBalls(float deltaTime, std::uint32_t first, std::uint32_t last);

    // The ball count and the first ball as initScene made it, for the result
    // files: runs with the same seed must show the same.
    void describeBalls(nlohmann::ordered_json& run) const;

    // A frame of the draw-call ramp makes a number of draw calls other than
    // ballCount: draw i draws ball i mod ballCount, and only the balls drawn
    // are moved.
    static std::uint32_t movedBalls(std::uint32_t draws) { return std::min(draws, ballCount); }
    // The draws of a frame of `draws` draw calls that fall on the balls
    // [first, last), pass by pass: pass p draws the balls from 0 up to
    // min(ballCount, draws - p * ballCount), so over all the balls the draws
    // go in index order. Calls drawRange(from, to) for each non-empty part.
    template <typename DrawRange>
    static void forEachPass(std::uint32_t draws, std::uint32_t first, std::uint32_t last, DrawRange&& drawRange) {
        for (std::uint32_t done = 0; done < draws;) {
            const std::uint32_t pass = std::min(draws - done, ballCount);
            const std::uint32_t to = std::min(last, pass);
            if (first < to)
                drawRange(first, to);
            done += pass;
        }
    }
    // Splits the balls that a frame of `draws` draw calls draws into one
    // contiguous range per entry of shares, with as even a part of the draws
    // as whole balls allow, so that every ball is moved and drawn by one
    // worker alone. For ballCount draws (no ramp) these are the ranges of
    // WorkSplit::remainderToLast. Writes into shares, whose size is the
    // number of workers (at least 1); nothing is allocated.
    static void drawShares(std::uint32_t draws, std::vector<base::WorkRange>& shares);

    static std::vector<glm::vec4> spherePositions(unsigned longitudeSteps, unsigned latitudeSteps, float radius);
    static std::vector<glm::vec4> sphereNormals(unsigned longitudeSteps, unsigned latitudeSteps);

protected:
    std::vector<Ball> balls;
    Ball firstBallAtStart{};
    std::vector<glm::vec4> sphereVertices;

private:
    std::mt19937 randomEngine;
};

} // namespace tests
