#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "TenPassBallUpdate.h"
#include "base/WorkSplit.h"
#include "base/Workers.h"
#include "tests/BaseBallsSceneTest.h"

namespace {

// Opens the scene's protected arrays to the tests.
class BallsScene : public tests::BaseBallsSceneTest {
public:
    using BaseBallsSceneTest::balls;
    using BaseBallsSceneTest::sphereVertices;
};

TEST(BallsScene, InitSceneFillsTheCubeWithBallsOfOneSpeed) {
    BallsScene scene;
    EXPECT_TRUE(scene.balls.empty());
    scene.initScene();
    ASSERT_EQ(scene.balls.size(), 200000u);
    EXPECT_EQ(scene.sphereVertices.size(), 54u);
    for (const auto& ball : scene.balls) {
        for (int c = 0; c < 3; ++c) {
            ASSERT_GE(ball.position[c], -1.0f);
            ASSERT_LE(ball.position[c], 1.0f);
            ASSERT_GE(ball.color[c], 0.0f);
            ASSERT_LE(ball.color[c], 1.0f);
        }
        ASSERT_EQ(ball.position.w, 0.0f);
        ASSERT_EQ(ball.color.a, 1.0f);
        ASSERT_EQ(ball.velocity.w, 0.0f);
        ASSERT_NEAR(glm::length(glm::vec3(ball.velocity)), 0.3f, 1e-6f);
    }
}

TEST(BallsScene, UpdateMatchesTenPlainStepsBitForBit) {
    BallsScene scene;
    scene.initScene();
    std::vector<tests::Ball> expected = scene.balls;
    for (float deltaTime : {1.0f, 0.016f, 0.37f, 0.0f}) {
        scene.updateBalls(deltaTime, 1000, 150000);
        reference::tenPassBallUpdate(expected, deltaTime, 1000, 150000);
    }
    ASSERT_EQ(std::memcmp(scene.balls.data(), expected.data(), expected.size() * sizeof(tests::Ball)), 0);
}

class SplitBallUpdate : public ::testing::TestWithParam<std::uint32_t> {};

// What the multithreaded renderers do every frame: each worker moves its own
// range of balls. Under ThreadSanitizer this also checks that the ranges
// never share a ball.
TEST_P(SplitBallUpdate, MatchesTheWholeUpdateOnOneThreadBitForBit) {
    const std::uint32_t workers = GetParam();
    BallsScene split;
    split.initScene();
    BallsScene whole;
    whole.balls = split.balls;
    const auto count = static_cast<std::uint32_t>(split.balls.size());
    const auto ranges = base::WorkSplit::remainderToLast(count, workers);
    for (float deltaTime : {0.5f, 0.016f}) {
        base::Workers::run(workers, [&](std::uint32_t worker) {
            split.updateBalls(deltaTime, ranges[worker].first, ranges[worker].last);
        });
        whole.updateBalls(deltaTime, 0, count);
    }
    ASSERT_EQ(std::memcmp(split.balls.data(), whole.balls.data(), count * sizeof(tests::Ball)), 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, SplitBallUpdate, ::testing::Values(2u, 3u, 7u));

struct BounceCase {
    const char* name;
    float position;
    float velocity;
    float deltaTime;
    float expectedPosition;
    float expectedVelocity;
};

class BallBounce : public ::testing::TestWithParam<BounceCase> {};

TEST_P(BallBounce, WallsActAfterEveryStep) {
    const auto& c = GetParam();
    BallsScene scene;
    scene.balls.push_back({{c.position, 0.0f, 0.0f, 0.0f}, {1, 1, 1, 1}, {c.velocity, 0.0f, 0.0f, 0.0f}});
    scene.updateBalls(c.deltaTime, 0, 1);
    EXPECT_NEAR(scene.balls[0].position.x, c.expectedPosition, 1e-5f);
    EXPECT_EQ(scene.balls[0].velocity.x, c.expectedVelocity);
}

INSTANTIATE_TEST_SUITE_P(Table, BallBounce,
                         ::testing::Values(BounceCase{"RightWall", 0.99f, 0.3f, 0.1f, 0.73f, -0.3f},
                                           BounceCase{"LeftWall", -0.99f, -0.3f, 0.1f, -0.73f, 0.3f},
                                           BounceCase{"Free", 0.0f, 0.3f, 0.1f, 0.3f, 0.3f},
                                           BounceCase{"ExactlyOnTheWallStays", 1.0f, 0.0f, 0.1f, 1.0f, 0.0f},
                                           BounceCase{"ZeroDeltaTime", 0.5f, 0.3f, 0.0f, 0.5f, 0.3f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BallsScene, EmptyRangeChangesNothing) {
    BallsScene scene;
    scene.initScene();
    const auto before = scene.balls;
    scene.updateBalls(1.0f, 500, 500);
    EXPECT_EQ(std::memcmp(scene.balls.data(), before.data(), before.size() * sizeof(tests::Ball)), 0);
}

TEST(SphereMesh, PositionsStartAtTheSouthPole) {
    const auto vertices = tests::BaseBallsSceneTest::spherePositions(3, 3, 1.0f);
    ASSERT_EQ(vertices.size(), 54u);
    for (int k : {0, 1}) {
        EXPECT_EQ(vertices[k].z, -1.0f);
        EXPECT_EQ(vertices[k].w, 1.0f);
        EXPECT_LT(std::abs(vertices[k].x), 1e-16f);
        EXPECT_LT(std::abs(vertices[k].y), 1e-16f);
    }
    EXPECT_FLOAT_EQ(vertices[2].x, 0.8660254f);
    EXPECT_NEAR(vertices[2].y, 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(vertices[2].z, -0.5f);
    EXPECT_EQ(vertices[2].w, 1.0f);
    EXPECT_FLOAT_EQ(tests::BaseBallsSceneTest::spherePositions(30, 30, 2.0f).back().z, 2.0f);
}

TEST(SphereMesh, NormalsAreUnitFourVectorsWithWOfOneOverRootTwo) {
    const auto normals = tests::BaseBallsSceneTest::sphereNormals(30, 30);
    ASSERT_EQ(normals.size(), 5400u);
    for (const auto& n : normals) {
        ASSERT_NEAR(glm::length(n), 1.0f, 1e-6f);
        ASSERT_NEAR(n.w, 0.70710677f, 1e-7f);
    }
}

} // namespace
