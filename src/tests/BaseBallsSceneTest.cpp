#include "tests/BaseBallsSceneTest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tests {

BaseBallsSceneTest::BaseBallsSceneTest(std::optional<std::uint32_t> seed)
    : randomEngine(seed ? *seed : std::random_device()()) {}

void BaseBallsSceneTest::describeBalls(nlohmann::ordered_json& run) const {
    const auto vec4 = [](const glm::vec4& v) { return nlohmann::ordered_json::array({v.x, v.y, v.z, v.w}); };
    run["scene"] = {{"balls", ballCount},
                    {"first_ball_at_start",
                     {{"position", vec4(firstBallAtStart.position)},
                      {"velocity", vec4(firstBallAtStart.velocity)},
                      {"color", vec4(firstBallAtStart.color)}}}};
}

void BaseBallsSceneTest::initScene() {
    std::vector<Ball>().swap(balls);
    balls.reserve(ballCount);
    auto draw = [this](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(randomEngine);
    };
    // The order of the twelve draws per ball is fixed; components with equal
    // bounds still consume a draw.
    for (std::uint32_t i = 0; i < ballCount; ++i) {
        Ball ball;
        ball.position.x = draw(-1.0f, 1.0f);
        ball.position.y = draw(-1.0f, 1.0f);
        ball.position.z = draw(-1.0f, 1.0f);
        ball.position.w = draw(0.0f, 0.0f);
        ball.color.r = draw(0.0f, 1.0f);
        ball.color.g = draw(0.0f, 1.0f);
        ball.color.b = draw(0.0f, 1.0f);
        ball.color.a = draw(1.0f, 1.0f);
        glm::vec4 direction;
        direction.x = draw(-1.0f, 1.0f);
        direction.y = draw(-1.0f, 1.0f);
        direction.z = draw(-1.0f, 1.0f);
        direction.w = draw(0.0f, 0.0f);
        ball.velocity = glm::normalize(direction) * ballSpeed;
        balls.push_back(ball);
    }
    firstBallAtStart = balls.front();
    sphereVertices = spherePositions(3, 3, 1.0f);
}

namespace {

// Balls never interact, so all ten steps of a ball are taken while it is in
// registers, several balls side by side with one vector per component: one
// pass over the array instead of one per step. Every lane does the same float
// operations in the same order as a plain step-by-step update, so the result
// is identical to the bit.
template <int Width>
struct LaneVector;
template <>
struct LaneVector<4> {
    typedef float type __attribute__((vector_size(16)));
};
template <>
struct LaneVector<8> {
    typedef float type __attribute__((vector_size(32)));
};
template <int Width>
using Lanes = typename LaneVector<Width>::type;

// The ten steps of the balls in registers, Width balls per vector.
template <int Width, int Groups>
inline __attribute__((always_inline)) void stepLanes(Lanes<Width> (&position)[Groups][4],
                                                     Lanes<Width> (&velocity)[Groups][4], float deltaTime) {
    for (unsigned step = 0; step < BaseBallsSceneTest::updateRepetitions; ++step)
        for (int g = 0; g < Groups; ++g) {
            for (int c = 0; c < 4; ++c)
                position[g][c] += velocity[g][c] * deltaTime;
            // A component beyond a wall is put back on it and its
            // velocity reversed; one exactly on a wall is left alone.
            for (int c = 0; c < 3; ++c) {
                const Lanes<Width> x = position[g][c];
                const auto below = x < -1.0f;
                const auto above = x > 1.0f;
                position[g][c] = below ? Lanes<Width>{} - 1.0f : (above ? Lanes<Width>{} + 1.0f : x);
                velocity[g][c] = (below | above) ? -velocity[g][c] : velocity[g][c];
            }
        }
}

template <int Width, int Groups>
inline __attribute__((always_inline)) void updateInLanes(Ball* balls, float deltaTime, std::uint32_t first,
                                                         std::uint32_t last) {
    constexpr std::uint32_t blockSize = Width * Groups;
    for (std::uint32_t base = first; base < last; base += blockSize) {
        const std::uint32_t count = std::min(last - base, blockSize);
        Lanes<Width> position[Groups][4];
        Lanes<Width> velocity[Groups][4];
        for (int g = 0; g < Groups; ++g)
            for (int k = 0; k < Width; ++k) {
                // Lanes past the end of the range work on a copy of the first ball.
                const std::uint32_t lane = g * Width + k;
                const Ball& ball = balls[base + (lane < count ? lane : 0)];
                for (int c = 0; c < 4; ++c) {
                    position[g][c][k] = ball.position[c];
                    velocity[g][c][k] = ball.velocity[c];
                }
            }
        stepLanes<Width, Groups>(position, velocity, deltaTime);
        for (int g = 0; g < Groups; ++g)
            for (int k = 0; k < Width; ++k) {
                const std::uint32_t lane = g * Width + k;
                if (lane >= count)
                    break;
                Ball& ball = balls[base + lane];
                for (int c = 0; c < 4; ++c) {
                    ball.position[c] = position[g][c][k];
                    ball.velocity[c] = velocity[g][c][k];
                }
            }
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same vec4 of eight balls in a row (stride floats apart) as four
// vectors of eight lanes, x, y, z and w, and back: two balls per register
// (one in each half), then a 4 x 4 transpose within the halves. Moving
// whole vec4s costs a fraction of filling the lanes one float at a time.
constexpr std::size_t ballStride = sizeof(Ball) / sizeof(float);

__attribute__((target("avx2"), always_inline)) inline void loadEight(const float* first, Lanes<8> (&lanes)[4]) {
    __m256 rows[4];
    for (int k = 0; k < 4; ++k)
        rows[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(first + k * ballStride)),
                                       _mm_loadu_ps(first + (k + 4) * ballStride), 1);
    const __m256 xy01 = _mm256_unpacklo_ps(rows[0], rows[1]);
    const __m256 zw01 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const __m256 xy23 = _mm256_unpacklo_ps(rows[2], rows[3]);
    const __m256 zw23 = _mm256_unpackhi_ps(rows[2], rows[3]);
    lanes[0] = (Lanes<8>)_mm256_shuffle_ps(xy01, xy23, 0x44);
    lanes[1] = (Lanes<8>)_mm256_shuffle_ps(xy01, xy23, 0xEE);
    lanes[2] = (Lanes<8>)_mm256_shuffle_ps(zw01, zw23, 0x44);
    lanes[3] = (Lanes<8>)_mm256_shuffle_ps(zw01, zw23, 0xEE);
}

__attribute__((target("avx2"), always_inline)) inline void storeEight(const Lanes<8> (&lanes)[4], float* first) {
    const __m256 xy01 = _mm256_unpacklo_ps((__m256)lanes[0], (__m256)lanes[1]);
    const __m256 xy23 = _mm256_unpackhi_ps((__m256)lanes[0], (__m256)lanes[1]);
    const __m256 zw01 = _mm256_unpacklo_ps((__m256)lanes[2], (__m256)lanes[3]);
    const __m256 zw23 = _mm256_unpackhi_ps((__m256)lanes[2], (__m256)lanes[3]);
    const __m256 rows[4] = {_mm256_shuffle_ps(xy01, zw01, 0x44), _mm256_shuffle_ps(xy01, zw01, 0xEE),
                            _mm256_shuffle_ps(xy23, zw23, 0x44), _mm256_shuffle_ps(xy23, zw23, 0xEE)};
    for (int k = 0; k < 4; ++k) {
        _mm_storeu_ps(first + k * ballStride, _mm256_castps256_ps128(rows[k]));
        _mm_storeu_ps(first + (k + 4) * ballStride, _mm256_extractf128_ps(rows[k], 1));
    }
}

// Eight lanes where the processor has AVX2; the plain x86-64 target only
// guarantees four.
__attribute__((target("avx2"))) void updateInEightLanes(Ball* balls, float deltaTime, std::uint32_t first,
                                                        std::uint32_t last) {
    constexpr int groups = 4;
    constexpr std::uint32_t blockSize = 8 * groups;
    std::uint32_t base = first;
    for (; last - base >= blockSize; base += blockSize) {
        Lanes<8> position[groups][4];
        Lanes<8> velocity[groups][4];
        for (int g = 0; g < groups; ++g) {
            loadEight(&balls[base + 8 * g].position.x, position[g]);
            loadEight(&balls[base + 8 * g].velocity.x, velocity[g]);
        }
        stepLanes<8, groups>(position, velocity, deltaTime);
        for (int g = 0; g < groups; ++g) {
            storeEight(position[g], &balls[base + 8 * g].position.x);
            storeEight(velocity[g], &balls[base + 8 * g].velocity.x);
        }
    }
    updateInLanes<8, groups>(balls, deltaTime, base, last);
}

bool hasAvx2() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#endif

} // namespace

void BaseBallsSceneTest::updateBalls(float deltaTime, std::uint32_t first, std::uint32_t last) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (hasAvx2()) {
        updateInEightLanes(balls.data(), deltaTime, first, last);
        return;
    }
#endif
    updateInLanes<4, 4>(balls.data(), deltaTime, first, last);
}

namespace {

constexpr double degreesToRadians = 3.14159265358979323846 / 180.0;

template <typename Point>
std::vector<glm::vec4> sphereCells(unsigned longitudeSteps, unsigned latitudeSteps, Point point) {
    const double longitudeStep = 360.0 / longitudeSteps;
    const double latitudeStep = 180.0 / latitudeSteps;
    std::vector<glm::vec4> vertices;
    vertices.reserve(std::size_t(longitudeSteps) * latitudeSteps * 6);
    for (unsigned i = 0; i < latitudeSteps; ++i) {
        const double lat0 = i * latitudeStep - 90.0;
        const double lat1 = (i + 1) * latitudeStep - 90.0;
        for (unsigned j = 0; j < longitudeSteps; ++j) {
            const double lon0 = j * longitudeStep;
            const double lon1 = (j + 1) * longitudeStep;
            vertices.push_back(point(lat0, lon0));
            vertices.push_back(point(lat0, lon1));
            vertices.push_back(point(lat1, lon0));
            vertices.push_back(point(lat1, lon0));
            vertices.push_back(point(lat0, lon1));
            vertices.push_back(point(lat1, lon1));
        }
    }
    return vertices;
}

} // namespace

void BaseBallsSceneTest::drawShares(std::uint32_t draws, std::vector<base::WorkRange>& shares) {
    // Balls [0, r) are drawn q + 1 times, the others q times: balls [0, b)
    // take b * q + min(b, r) draws. A worker's range starts at the first
    // ball at or after the start of its equal share of the draws.
    const std::uint64_t q = draws / ballCount;
    const std::uint64_t r = draws % ballCount;
    const auto ballAt = [q, r](std::uint64_t draw) -> std::uint32_t {
        if (draw <= r * (q + 1))
            return static_cast<std::uint32_t>((draw + q) / (q + 1));
        return static_cast<std::uint32_t>(r + (draw - r * (q + 1) + q - 1) / q);
    };
    const auto workers = static_cast<std::uint32_t>(shares.size());
    const std::uint32_t share = draws / workers;
    for (std::uint32_t i = 0; i < workers; ++i)
        shares[i] = {ballAt(std::uint64_t(i) * share),
                     i + 1 == workers ? movedBalls(draws) : ballAt(std::uint64_t(i + 1) * share)};
}

std::vector<glm::vec4> BaseBallsSceneTest::spherePositions(unsigned longitudeSteps, unsigned latitudeSteps,
                                                           float radius) {
    return sphereCells(longitudeSteps, latitudeSteps, [radius](double lat, double lon) {
        const double la = lat * degreesToRadians;
        const double lo = lon * degreesToRadians;
        return glm::vec4(static_cast<float>(std::cos(lo) * std::cos(la) * radius),
                         static_cast<float>(std::sin(lo) * std::cos(la) * radius),
                         static_cast<float>(std::sin(la) * radius), 1.0f);
    });
}

std::vector<glm::vec4> BaseBallsSceneTest::sphereNormals(unsigned longitudeSteps, unsigned latitudeSteps) {
    // Normalised as four-component vectors, w = 1 included: every normal is
    // (direction, 1) / sqrt(2).
    return sphereCells(longitudeSteps, latitudeSteps, [](double lat, double lon) {
        const double la = lat * degreesToRadians;
        const double lo = lon * degreesToRadians;
        const glm::vec4 onUnitSphere(static_cast<float>(std::cos(lo) * std::cos(la)),
                                     static_cast<float>(std::sin(lo) * std::cos(la)), static_cast<float>(std::sin(la)),
                                     1.0f);
        return glm::normalize(onUnitSphere);
    });
}

} // namespace tests
