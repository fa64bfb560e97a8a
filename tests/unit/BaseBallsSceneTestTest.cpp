/*
 * Checks the balls scene without a graphics API: the initial balls, their movement, the division
 * of a frame's draws among workers, and the sphere mesh. Movement is compared byte for byte with a
 * plain reference and between split and whole updates, so a faster or threaded version may not
 * change even the rounding. The ramp tests treat a frame as repeated passes over the same balls,
 * where a worker keeps one range for both moving and drawing. Ranges are half-open throughout:
 * first is included, last is not.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TenPassBallUpdate.h"
#include "base/core/WorkSplit.h"
#include "base/core/Workers.h"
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
    // The checks in this loop are assertions, so the first bad ball ends the test instead of
    // reporting up to 200,000 failures.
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
    // Copied from the scene, not initialized separately, so that both updates start from identical
    // balls.
    std::vector<tests::Ball> expected = scene.balls;
    for (float deltaTime : {1.0f, 0.016f, 0.37f, 0.0f}) {
        // The steps build on each other, so a difference in an early one carries into the later
        // ones. Balls before 1000 and from 150000 on are compared as well, which catches an update
        // that writes outside its range.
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
    // The second scene skips initScene() and takes over the first one's balls.
    whole.balls = split.balls;
    const auto count = static_cast<std::uint32_t>(split.balls.size());
    const auto ranges = base::WorkSplit::remainderToLast(count, workers);
    for (float deltaTime : {0.5f, 0.016f}) {
        // The update below and the final comparison rely on run() returning only after every
        // worker has finished.
        base::Workers::run(workers, [&](std::uint32_t worker) {
            split.updateBalls(deltaTime, ranges[worker].first, ranges[worker].last);
        });
        whole.updateBalls(deltaTime, 0, count);
    }
    ASSERT_EQ(std::memcmp(split.balls.data(), whole.balls.data(), count * sizeof(tests::Ball)), 0);
}

// 200,000 balls divide evenly by 2 but leave 2 over for 3 workers and 3 over for 7, so uneven
// ranges are covered too.
INSTANTIATE_TEST_SUITE_P(Workers, SplitBallUpdate, ::testing::Values(2u, 3u, 7u));

// A ramp's frame draws K balls, from the first again after the last: over
// all the balls the passes draw in index order, ball i mod 200,000.
TEST(BallsScene, PassesOfARampFrameDrawEveryBallInIndexOrderAgainAndAgain) {
    using Range = std::pair<std::uint32_t, std::uint32_t>;
    // Records the ranges in the order of the callbacks, so the comparisons below also fix the
    // order of the passes.
    const auto passes = [](std::uint32_t draws, std::uint32_t first, std::uint32_t last) {
        std::vector<Range> ranges;
        BallsScene::forEachPass(draws, first, last, [&](std::uint32_t from, std::uint32_t to) {
            ranges.push_back({from, to});
        });
        return ranges;
    };
    EXPECT_EQ(passes(200000, 0, 200000), (std::vector<Range>{{0, 200000}}));
    EXPECT_EQ(passes(1000, 0, 200000), (std::vector<Range>{{0, 1000}}));
    // 450,000 draws are two full passes of 200,000 and a third that stops at ball 50,000.
    EXPECT_EQ(passes(450000, 0, 200000), (std::vector<Range>{{0, 200000}, {0, 200000}, {0, 50000}}));
    // A worker's balls in each pass; none in a pass that ends before them.
    EXPECT_EQ(passes(450000, 40000, 100000), (std::vector<Range>{{40000, 100000}, {40000, 100000}, {40000, 50000}}));
    EXPECT_EQ(passes(450000, 60000, 100000), (std::vector<Range>{{60000, 100000}, {60000, 100000}}));
    // The only pass ends at ball 1000, just where this share begins, so the callback is not called
    // at all.
    EXPECT_TRUE(passes(1000, 1000, 2000).empty());
    // Balls that a frame does not draw are not moved either, and a ball drawn in several passes is
    // moved once.
    EXPECT_EQ(BallsScene::movedBalls(1000), 1000u);
    EXPECT_EQ(BallsScene::movedBalls(4096000), 200000u);
}

// The draws a worker makes with its share of the balls.
std::uint64_t drawsOf(std::uint32_t draws, const base::WorkRange& share) {
    std::uint64_t count = 0;
    BallsScene::forEachPass(draws, share.first, share.last,
                            [&](std::uint32_t from, std::uint32_t to) { count += to - from; });
    return count;
}

TEST(BallsScene, DrawSharesSplitAFramesDrawsEvenlyOverWholeBalls) {
    for (std::uint32_t workers : {1u, 2u, 3u, 7u, 12u}) {
        // The length of the vector is what tells drawShares() the number of workers.
        std::vector<base::WorkRange> shares(workers);
        // Without a ramp, the split of every multithreaded balls renderer.
        BallsScene::drawShares(200000, shares);
        EXPECT_EQ(shares, base::WorkSplit::remainderToLast(200000, workers)) << workers;
        for (std::uint32_t draws : {1u, 999u, 1000u, 150001u, 200001u, 299999u, 450000u, 4096000u}) {
            SCOPED_TRACE(std::to_string(draws) + " draws over " + std::to_string(workers) + " workers");
            BallsScene::drawShares(draws, shares);
            // An upper limit on how often one ball is drawn, and so on how far a share can miss
            // the even split by moving its edge one ball. For 450,000 draws it is 2 + 1 = 3.
            const std::uint64_t perBall = draws / 200000 + 1;
            std::uint32_t next = 0;
            std::uint64_t total = 0;
            for (std::uint32_t i = 0; i < workers; ++i) {
                // Each share must begin where the previous one ended, so no ball is skipped or
                // given to two workers. A share may be empty, as when one draw is split over 12
                // workers.
                EXPECT_EQ(shares[i].first, next);
                EXPECT_LE(shares[i].first, shares[i].last);
                next = shares[i].last;
                const std::uint64_t own = drawsOf(draws, shares[i]);
                total += own;
                // An equal share, but for the ball cut at its edge and the last worker's remainder.
                const std::uint64_t even = draws / workers;
                // With 450,000 draws over 7 workers the even share is 64,285: a worker may have up
                // to 64,288 draws, the last one up to 64,295.
                EXPECT_LE(own, even + perBall + (i + 1 == workers ? workers : 0)) << "worker " << i;
                // The allowance is added on the left because subtracting it from an even share of
                // 0 would wrap around in unsigned arithmetic.
                EXPECT_GE(own + perBall, std::min<std::uint64_t>(even, draws)) << "worker " << i;
            }
            EXPECT_EQ(next, BallsScene::movedBalls(draws));
            EXPECT_EQ(total, draws);
        }
    }
}

// What the multithreaded Vulkan renderer does in a ramp's frame of more draws
// than balls: each worker moves its share, then draws it in every pass.
// Under ThreadSanitizer this checks that no ball is read by a worker while
// another moves it.
TEST(BallsScene, WorkersMoveAndDrawOnlyTheirOwnBallsInARampFrame) {
    BallsScene scene;
    scene.initScene();
    const std::uint32_t draws = 450000;
    std::vector<base::WorkRange> shares(3);
    BallsScene::drawShares(draws, shares);
    // One counter per worker, so the counting itself is no data race.
    std::vector<std::uint64_t> drawn(shares.size(), 0);
    base::Workers::run(3, [&](std::uint32_t worker) {
        scene.updateBalls(0.016f, shares[worker].first, shares[worker].last);
        BallsScene::forEachPass(draws, shares[worker].first, shares[worker].last,
                                [&](std::uint32_t from, std::uint32_t to) {
                                    // Reading the ball stands in for drawing it. Each read counts
                                    // 1 as long as w is still 0 after the move, so the sum below
                                    // equals the number of draws only if every w stayed 0.
                                    for (std::uint32_t i = from; i < to; ++i)
                                        drawn[worker] += scene.balls[i].position.w == 0.0f;
                                });
    });
    EXPECT_EQ(drawn[0] + drawn[1] + drawn[2], draws);
}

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
    // The ball moves along x alone, and the scene holds no other, as initScene() is not called.
    scene.balls.push_back({{c.position, 0.0f, 0.0f, 0.0f}, {1, 1, 1, 1}, {c.velocity, 0.0f, 0.0f, 0.0f}});
    scene.updateBalls(c.deltaTime, 0, 1);
    // The position gathers rounding over ten steps and needs a tolerance; the velocity only
    // changes sign, so it is compared exactly.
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
    // A full second of movement, so that even one ball moved by mistake would show.
    scene.updateBalls(1.0f, 500, 500);
    EXPECT_EQ(std::memcmp(scene.balls.data(), before.data(), before.size() * sizeof(tests::Ball)), 0);
}

TEST(SphereMesh, PositionsStartAtTheSouthPole) {
    const auto vertices = tests::BaseBallsSceneTest::spherePositions(3, 3, 1.0f);
    // 3 x 3 cells of two triangles, six vertices each, make 54.
    ASSERT_EQ(vertices.size(), 54u);
    for (int k : {0, 1}) {
        EXPECT_EQ(vertices[k].z, -1.0f);
        EXPECT_EQ(vertices[k].w, 1.0f);
        // The limit is tight enough to need double precision: the cosine of a quarter turn is
        // about 6e-17 in double but about 4e-8 in float.
        EXPECT_LT(std::abs(vertices[k].x), 1e-16f);
        EXPECT_LT(std::abs(vertices[k].y), 1e-16f);
    }
    // Three rings divide the half circle into steps of 60 degrees, so the next ring lies at -30
    // degrees: x is cos 30 = 0.866 and z is -0.5.
    EXPECT_FLOAT_EQ(vertices[2].x, 0.8660254f);
    EXPECT_NEAR(vertices[2].y, 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(vertices[2].z, -0.5f);
    EXPECT_EQ(vertices[2].w, 1.0f);
    // The mesh ends at the opposite pole, and z = 2 there shows that the radius is applied.
    EXPECT_FLOAT_EQ(tests::BaseBallsSceneTest::spherePositions(30, 30, 2.0f).back().z, 2.0f);
}

TEST(SphereMesh, NormalsAreUnitFourVectorsWithWOfOneOverRootTwo) {
    const auto normals = tests::BaseBallsSceneTest::sphereNormals(30, 30);
    ASSERT_EQ(normals.size(), 5400u);
    for (const auto& n : normals) {
        ASSERT_NEAR(glm::length(n), 1.0f, 1e-6f);
        // These values are what a unit normal with w = 1 becomes when all four components are
        // normalized together. The xyz part is therefore also only about 0.707 long, and code that
        // needs a unit 3D normal has to normalize it again.
        ASSERT_NEAR(n.w, 0.70710677f, 1e-7f);
    }
}

} // namespace
