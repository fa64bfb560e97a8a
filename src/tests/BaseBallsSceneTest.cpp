#include "tests/BaseBallsSceneTest.h"

#include <cmath>

namespace tests {

std::mt19937& sceneRandomEngine() {
    static std::mt19937 engine([] {
        std::random_device device;
        return device();
    }());
    return engine;
}

void BaseBallsSceneTest::initScene() {
    std::vector<Ball>().swap(balls);
    balls.reserve(ballCount);
    auto& engine = sceneRandomEngine();
    auto draw = [&engine](float low, float high) { return std::uniform_real_distribution<float>(low, high)(engine); };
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
    sphereVertices = spherePositions(3, 3, 1.0f);
}

namespace {

inline void bounce(float& position, float& velocity) {
    if (position < -1.0f) {
        position = -1.0f;
        velocity = -velocity;
    } else if (position > 1.0f) {
        position = 1.0f;
        velocity = -velocity;
    }
}

} // namespace

void BaseBallsSceneTest::updateBalls(float deltaTime, std::uint32_t first, std::uint32_t last) {
    // Balls never interact, so all steps of one ball are taken while it is in
    // registers: one pass over the array instead of one per step, with the
    // same float operations in the same order per ball.
    Ball* const data = balls.data();
    for (std::uint32_t i = first; i < last; ++i) {
        glm::vec4 position = data[i].position;
        glm::vec4 velocity = data[i].velocity;
        for (unsigned step = 0; step < updateRepetitions; ++step) {
            position += velocity * deltaTime;
            bounce(position.x, velocity.x);
            bounce(position.y, velocity.y);
            bounce(position.z, velocity.z);
        }
        data[i].position = position;
        data[i].velocity = velocity;
    }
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

std::vector<glm::vec4> BaseBallsSceneTest::spherePositions(unsigned longitudeSteps, unsigned latitudeSteps, float radius) {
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
                                     static_cast<float>(std::sin(lo) * std::cos(la)),
                                     static_cast<float>(std::sin(la)), 1.0f);
        return glm::normalize(onUnitSphere);
    });
}

} // namespace tests
