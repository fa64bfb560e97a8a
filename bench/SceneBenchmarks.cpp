// CPU cost of the scene models: the per-frame ball update (against the
// straightforward ten-pass loop), the terrain's construction and walk
// (against the straightforward walk), and the shadow scene's construction.
#include <cmath>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/core/WorkSplit.h"
#include "base/core/Workers.h"
#include "tests/BaseBallsSceneTest.h"
#include "tests/BaseShadowMappingSceneTest.h"
#include "tests/BaseTerrainSceneTest.h"
#include "ReferenceTerrainWalk.h"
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

// Observers for the walks (argument 0): the orbit at sixteen moments, what
// the benchmark's frames see; (1) a grid over the terrain and around it, so
// that other kinds of walk are timed too.
std::vector<glm::vec2> walkSweep(TerrainScene& scene, std::int64_t which) {
    std::vector<glm::vec2> observers;
    if (which == 0) {
        for (int k = 0; k < 16; ++k) {
            scene.updateObserver(k * (4.0 * M_PI / 16.0));
            observers.push_back(scene.observer);
        }
    } else {
        for (float x = -256.0f; x <= 1280.0f; x += 256.0f)
            for (float z = -256.0f; z <= 1280.0f; z += 256.0f)
                observers.emplace_back(x, z);
    }
    return observers;
}

// One walk per iteration, from each observer of the sweep in turn; the walk
// draws nothing but keeps the ranges from being optimised away.
template <typename Walk>
void timeWalk(benchmark::State& state, const std::vector<glm::vec2>& observers, Walk walk) {
    std::size_t ranges = 0;
    const auto countRange = [&ranges](std::uint32_t count, std::int32_t offset) {
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(offset);
        ++ranges;
    };
    std::size_t next = 0;
    for (auto _ : state) {
        walk(observers[next], countRange);
        next = (next + 1) % observers.size();
    }
    state.counters["ranges_per_walk"] = benchmark::Counter(static_cast<double>(ranges) / state.iterations());
}

// The walk as the rule reads it (a node on the heap per quarter, a square
// root and a division per inner node, the draw through std::function).
void BM_TerrainTraverse_Reference(benchmark::State& state) {
    TerrainScene scene;
    const auto observers = walkSweep(scene, state.range(0));
    const reference::TerrainWalk straightforward(scene.terrain.lodThreshold, 1024, 1024);
    timeWalk(state, observers, [&](const glm::vec2& observer, const auto& drawRange) {
        straightforward.traverse(observer, drawRange, straightforward.root);
    });
}

// The walk the renderers use, first checked to report the same ranges in the
// same order as the straightforward walk from every observer of the sweep.
void BM_TerrainTraverse(benchmark::State& state) {
    TerrainScene scene;
    const auto observers = walkSweep(scene, state.range(0));
    const reference::TerrainWalk straightforward(scene.terrain.lodThreshold, 1024, 1024);
    for (const auto& observer : observers) {
        std::vector<reference::Range> ranges;
        scene.terrain.traverse(
            observer, [&ranges](std::uint32_t count, std::int32_t offset) { ranges.emplace_back(count, offset); });
        if (ranges != straightforward.ranges(observer)) {
            state.SkipWithError("the walk differs from the straightforward walk");
            return;
        }
    }
    timeWalk(state, observers, [&scene](const glm::vec2& observer, const auto& drawRange) {
        scene.terrain.traverse(observer, drawRange);
    });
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
BENCHMARK(BM_TerrainTraverse_Reference)->Unit(benchmark::kMillisecond)->ArgName("around")->Arg(0)->Arg(1);
BENCHMARK(BM_TerrainTraverse)->Unit(benchmark::kMillisecond)->ArgName("around")->Arg(0)->Arg(1);
BENCHMARK(BM_ShadowSceneConstruction)->Unit(benchmark::kMillisecond);
