// CPU cost of the scene models: the per-frame ball update (against the
// straightforward ten-pass loop), the terrain's construction and walk, and
// the shadow scene's construction.
#include <cmath>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/WorkSplit.h"
#include "base/Workers.h"
#include "tests/BaseBallsSceneTest.h"
#include "tests/BaseShadowMappingSceneTest.h"
#include "tests/BaseTerrainSceneTest.h"
#include "TenPassBallUpdate.h"

namespace {

constexpr float frameTime = 0.016f;

class BallsScene : public tests::BaseBallsSceneTest {
public:
    using BaseBallsSceneTest::balls;
};

// A scene whose update has been checked against the reference over a few
// frames, bounces included; false when they differ in any bit.
bool makeCheckedScene(BallsScene& scene) {
    scene.initScene();
    std::vector<tests::Ball> expected = scene.balls;
    const auto count = static_cast<std::uint32_t>(expected.size());
    for (float deltaTime : {frameTime, 0.5f, 1.7f, 0.0f}) {
        scene.updateBalls(deltaTime, 0, count);
        reference::tenPassBallUpdate(expected, deltaTime, 0, count);
    }
    return std::memcmp(scene.balls.data(), expected.data(), expected.size() * sizeof(tests::Ball)) == 0;
}

// Times update(scene, count) per iteration on a scene whose update was first
// checked against the reference.
template <typename Update>
void timeBallUpdate(benchmark::State& state, Update update) {
    BallsScene scene;
    if (!makeCheckedScene(scene)) {
        state.SkipWithError("the update differs from the ten-pass reference");
        return;
    }
    const auto count = static_cast<std::uint32_t>(scene.balls.size());
    for (auto _ : state) {
        update(scene, count);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_UpdateBalls_TenPassReference(benchmark::State& state) {
    timeBallUpdate(state, [](BallsScene& scene, std::uint32_t count) {
        reference::tenPassBallUpdate(scene.balls, frameTime, 0, count);
    });
}

void BM_UpdateBalls(benchmark::State& state) {
    timeBallUpdate(state, [](BallsScene& scene, std::uint32_t count) { scene.updateBalls(frameTime, 0, count); });
}

// What the multithreaded OpenGL test does per frame, thread starts included.
void BM_UpdateBalls_Workers(benchmark::State& state) {
    const std::uint32_t workers = base::WorkSplit::hardwareWorkerCount();
    const auto ranges = base::WorkSplit::remainderToLast(tests::BaseBallsSceneTest::ballCount, workers);
    timeBallUpdate(state, [&](BallsScene& scene, std::uint32_t) {
        base::Workers::run(workers, [&](std::uint32_t worker) {
            scene.updateBalls(frameTime, ranges[worker].first, ranges[worker].last);
        });
    });
    state.counters["workers"] = workers;
}

// Hills of a smooth pattern; the cost of building and walking the tree does
// not depend on the heights, and the benchmark needs no resource file.
const tests::Heightmap& benchmarkHeightmap() {
    static const tests::Heightmap heightmap([] {
        std::vector<std::uint8_t> samples(std::size_t(1024) * 1024);
        for (std::size_t x = 0; x < 1024; ++x)
            for (std::size_t z = 0; z < 1024; ++z)
                samples[x * 1024 + z] =
                    static_cast<std::uint8_t>(127.5 + 127.5 * std::sin(x * 0.013) * std::cos(z * 0.017));
        return samples;
    }());
    return heightmap;
}

void BM_TerrainQuadtreeConstruction(benchmark::State& state) {
    const tests::Heightmap& heightmap = benchmarkHeightmap();
    for (auto _ : state) {
        tests::TerrainQuadtree terrain(tests::BaseTerrainSceneTest::lodThreshold, heightmap);
        benchmark::DoNotOptimize(terrain.indices.data());
    }
}

class TerrainScene : public tests::BaseTerrainSceneTest {
public:
    TerrainScene() : BaseTerrainSceneTest(benchmarkHeightmap()) {}
    using BaseTerrainSceneTest::observer;
    using BaseTerrainSceneTest::terrain;
};

// One walk per iteration from the observer's place at sixteen moments of its
// orbit in turn.
void BM_TerrainTraverse(benchmark::State& state) {
    TerrainScene scene;
    const tests::DrawRangeCallback noDraw = [](std::uint32_t count, std::int32_t offset) {
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(offset);
    };
    std::vector<glm::vec2> orbit;
    for (int k = 0; k < 16; ++k) {
        scene.updateObserver(k * (4.0 * M_PI / 16.0));
        orbit.push_back(scene.observer);
    }
    std::size_t ranges = 0;
    const tests::DrawRangeCallback countingDraw = [&ranges](std::uint32_t, std::int32_t) { ++ranges; };
    for (const auto& place : orbit)
        scene.terrain.traverse(place, countingDraw, scene.terrain.root);
    std::size_t next = 0;
    for (auto _ : state) {
        scene.terrain.traverse(orbit[next], noDraw, scene.terrain.root);
        next = (next + 1) % orbit.size();
    }
    state.counters["ranges_per_walk"] = static_cast<double>(ranges) / orbit.size();
}

class ShadowScene : public tests::BaseShadowMappingSceneTest {
public:
    glm::mat4 applyBias(const glm::mat4& m) const override { return m; }
};

void BM_ShadowSceneConstruction(benchmark::State& state) {
    for (auto _ : state) {
        ShadowScene scene;
        benchmark::DoNotOptimize(&scene);
    }
}

} // namespace

BENCHMARK(BM_UpdateBalls_TenPassReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateBalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateBalls_Workers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TerrainQuadtreeConstruction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainTraverse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadowSceneConstruction)->Unit(benchmark::kMillisecond);
