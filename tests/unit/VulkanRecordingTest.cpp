// What the Vulkan tests record per frame, through a recorder that keeps the
// calls as data instead of handing them to a driver.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "base/core/WorkSplit.h"
#include "tests/BaseShadowMappingSceneTest.h"
#include "tests/BaseTerrainSceneTest.h"
#include "tests/ClipMatrix.h"
#include "tests/test_vk/BaseVKShadowMappingSceneTest.h"
#include "tests/test_vk/MultithreadedTerrainSceneTest.h"
#include "tests/test_vk/ShadowCommands.h"
#include "tests/test_vk/TerrainCommands.h"

namespace {

using tests::test_vk::ShadowCommands;
using tests::test_vk::TerrainCommands;

// Replays the recording templates of the terrain and shadow scenes into a list of plain commands,
// so that their order, counts and push constants can be checked without a Vulkan device.
// CommandLog takes the bind, push and draw calls and appends one Command for each. The terrain
// tests compare such a log with a direct walk of the quadtree, from the root and in quarters. The
// shadow tests record ranges of objects as separate workers would, join the logs in order and
// check them object by object. Each scene is built once, on first use, and then shared as const.
struct Command {
    enum Kind { BindPipeline, BindDescriptorSet, BindVertexBuffer, BindIndexBuffer, PushConstants, Draw, DrawIndexed };
    explicit Command(Kind kind, std::uint32_t count = 0, std::uint32_t firstIndex = 0)
        : kind(kind),
          count(count),
          firstIndex(firstIndex) {}

    Kind kind;
    std::uint32_t count; // vertex or index count
    std::uint32_t firstIndex;
    // Filled for PushConstants alone; the other kinds leave it empty.
    std::vector<std::uint8_t> pushed;
};

// The recorder interface of the scenes' recording templates, as data.
class CommandLog {
public:
    // The handles are dropped here and in the other bind calls, which is why the tests can pass
    // nullptr for them.
    void bindPipeline(vk::Pipeline) { commands.emplace_back(Command::BindPipeline); }
    void bindDescriptorSet(vk::PipelineLayout, vk::DescriptorSet) { commands.emplace_back(Command::BindDescriptorSet); }
    void bindVertexBuffer(vk::Buffer) { commands.emplace_back(Command::BindVertexBuffer); }
    void bindIndexBuffer(vk::Buffer) { commands.emplace_back(Command::BindIndexBuffer); }
    // Checks stage and offset on the spot, so the rule holds for every push in every test that
    // records through this class.
    void pushConstants(vk::PipelineLayout, vk::ShaderStageFlags stages, std::uint32_t offset, std::uint32_t size,
                       const void* data) {
        EXPECT_EQ(stages, vk::ShaderStageFlagBits::eVertex);
        EXPECT_EQ(offset, 0u);
        Command command(Command::PushConstants);
        // Copies the bytes, since the pointer may refer to a local of the caller that is gone when
        // the test looks at the log.
        command.pushed.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
        commands.push_back(command);
    }
    void draw(std::uint32_t vertexCount) { commands.emplace_back(Command::Draw, vertexCount); }
    void drawIndexed(std::uint32_t indexCount, std::uint32_t firstIndex) {
        commands.emplace_back(Command::DrawIndexed, indexCount, firstIndex);
    }

    // Keeps the recorded order, on which the comparisons by index depend.
    std::vector<Command> ofKind(Command::Kind kind) const {
        std::vector<Command> result;
        for (const auto& command : commands)
            if (command.kind == kind)
                result.push_back(command);
        return result;
    }

    std::vector<Command> commands;
};

// Gives the 64 bytes of the matrix in memory order, column by column. Comparing them demands exact
// floats, so an expected matrix has to be multiplied in the same order as the recorded one.
std::vector<std::uint8_t> bytesOf(const glm::mat4& m) {
    std::vector<std::uint8_t> bytes(sizeof m);
    std::memcpy(bytes.data(), &m, sizeof m);
    return bytes;
}

// --- terrain ---------------------------------------------------------------

class TerrainScene : public tests::BaseTerrainSceneTest {
public:
    // A flat heightmap of 1024 by 1024 zeros, so no data file is needed.
    TerrainScene() : BaseTerrainSceneTest(tests::Heightmap(std::vector<std::uint8_t>(1024 * 1024, 0))) {}
    using BaseTerrainSceneTest::observer;
    using BaseTerrainSceneTest::terrain;
};

const TerrainScene& terrainScene() {
    static const TerrainScene scene;
    return scene;
}

// Records the part of the terrain below node, which may be the root or one of its quarters.
CommandLog recordTerrain(const glm::vec2& observer, tests::TerrainQuadtree::NodeIndex node) {
    CommandLog log;
    // Working space for the recorder, sized by the leaves below the node, so that a quarter needs
    // less than the whole tree.
    std::vector<std::int32_t> rangeOffsets(terrainScene().terrain.leafCount(node));
    TerrainCommands::record(log, nullptr, nullptr, nullptr, terrainScene().mvp(), terrainScene().terrain, observer,
                            node, rangeOffsets.data());
    return log;
}

// The parameter is the observer's position, which decides how finely the walk splits the terrain.
class TerrainRecording : public ::testing::TestWithParam<glm::vec2> {};

TEST_P(TerrainRecording, OneIndexedDrawPerRangeOfTheWalkFromItsByteOffsetOverFour) {
    const auto& terrain = terrainScene().terrain;
    std::vector<std::pair<std::uint32_t, std::int32_t>> ranges;
    // Walks the tree without the recorder to get the expected ranges, each an index count and a
    // byte offset.
    terrain.traverse(GetParam(), [&](std::uint32_t count, std::int32_t offset) { ranges.emplace_back(count, offset); });

    const CommandLog log = recordTerrain(GetParam(), terrain.root);
    // Buffers and the one matrix come first, then nothing but draws.
    ASSERT_GE(log.commands.size(), 3u);
    EXPECT_EQ(log.commands[0].kind, Command::BindVertexBuffer);
    EXPECT_EQ(log.commands[1].kind, Command::BindIndexBuffer);
    EXPECT_EQ(log.commands[2].kind, Command::PushConstants);
    // The scene's matrix is pushed with clipMatrix multiplied in from the left.
    EXPECT_EQ(log.commands[2].pushed, bytesOf(tests::clipMatrix * terrainScene().mvp()));
    const auto draws = log.ofKind(Command::DrawIndexed);
    ASSERT_EQ(draws.size(), ranges.size());
    // Three commands of setup plus the draws account for the whole log, so nothing else can hide
    // between the draws.
    EXPECT_EQ(log.commands.size(), draws.size() + 3);
    for (std::size_t i = 0; i < draws.size(); ++i) {
        ASSERT_EQ(draws[i].count, 6u);
        // The walk counts in bytes while Vulkan's firstIndex counts in indices of four bytes each.
        // ASSERT stops at the first mismatch, as there can be over a hundred thousand ranges.
        ASSERT_EQ(draws[i].firstIndex, static_cast<std::uint32_t>(ranges[i].second) / 4) << i;
    }
}

// Recording the quarters separately is valid only if, put together in child order, they draw the
// same ranges as one walk from the root. That requires an observer near enough for the root itself
// to be split.
TEST_P(TerrainRecording, TheFourQuartersConcatenatedAreTheWholeWalk) {
    const auto& terrain = terrainScene().terrain;
    const auto whole = recordTerrain(GetParam(), terrain.root).ofKind(Command::DrawIndexed);
    std::vector<Command> quarters;
    for (std::uint32_t quarter = 0; quarter < tests::test_vk::MultithreadedTerrainSceneTest::quarterCount; ++quarter) {
        // Each quarter's log repeats the buffer and matrix setup, so only the draws are compared.
        const auto draws =
            recordTerrain(GetParam(), terrain.children(terrain.root)[quarter]).ofKind(Command::DrawIndexed);
        quarters.insert(quarters.end(), draws.begin(), draws.end());
    }
    ASSERT_EQ(quarters.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i)
        ASSERT_EQ(quarters[i].firstIndex, whole[i].firstIndex) << i;
}

// The observer where the orbit starts, where it is before the first update,
// and a point far from both.
INSTANTIATE_TEST_SUITE_P(Observers, TerrainRecording,
                         ::testing::Values(glm::vec2(896.0f, 512.0f), glm::vec2(0.0f, 0.0f),
                                           glm::vec2(128.0f, 700.0f)));

TEST(TerrainRecording, TheOrbitsStartDrawsTheModelsRangeCountAndOffsetTwentyFourIsIndexSix) {
    // A fixed count for this observer; a change to the rule that splits nodes would show up here.
    EXPECT_EQ(recordTerrain({896.0f, 512.0f}, terrainScene().terrain.root).ofKind(Command::DrawIndexed).size(),
              111259u);
    // A range at byte offset 24 is drawn from index 6.
    const auto& terrain = terrainScene().terrain;
    const auto firstChild = terrain.children(terrain.root)[0];
    // Pins the premise of the check below: 24 bytes are six indices of four bytes.
    ASSERT_EQ(terrain.node(firstChild).indexOffset, 24);
    // From a million units away the node is not split, so it is drawn as one single range.
    const auto farAway = recordTerrain({1.0e6f, 1.0e6f}, firstChild).ofKind(Command::DrawIndexed);
    ASSERT_EQ(farAway.size(), 1u);
    EXPECT_EQ(farAway[0].firstIndex, 6u);
}

// --- shadow mapping --------------------------------------------------------

class ShadowScene : public tests::BaseShadowMappingSceneTest {
public:
    // Multiplies from the left, so the bias acts after the matrix it is given.
    glm::mat4 applyBias(const glm::mat4& m) const override {
        return tests::test_vk::BaseVKShadowMappingSceneTest::vulkanBias() * m;
    }
    using BaseShadowMappingSceneTest::lightViewProjection;
    using BaseShadowMappingSceneTest::objects;
    using BaseShadowMappingSceneTest::viewProjection;
};

struct ShadowFrame {
    ShadowScene scene;
    std::vector<tests::test_vk::ObjectBuffer> objects;
    ShadowCommands::FrameMatrices matrices;

    // The order matters: the camera update comes before the matrices that are computed from it,
    // and each object gets its model before it is placed in the light.
    ShadowFrame() {
        scene.updateCamera(3.0);
        matrices = ShadowCommands::frameMatrices(scene.viewProjection, scene.lightViewProjection,
                                                 tests::test_vk::BaseVKShadowMappingSceneTest::vulkanBias());
        objects.resize(scene.objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            objects[i].model = scene.objects[i].model;
            objects[i].vertexCount = static_cast<std::uint32_t>(scene.objects[i].positions.size());
            // Stores the light's view of the object in the object itself. The shadow pass is later
            // recorded without the frame's matrices and depends on this step.
            ShadowCommands::placeInLight(objects[i], matrices);
        }
    }
};

const ShadowFrame& shadowFrame() {
    static const ShadowFrame frame;
    return frame;
}

// The parameter is the number of workers among which the objects are divided.
class ShadowRecordingByWorkers : public ::testing::TestWithParam<std::uint32_t> {};

// Each worker records its range into one secondary per pass; executed in
// worker order they must draw every object once per pass, in scene order.
TEST_P(ShadowRecordingByWorkers, DrawsEveryObjectOncePerPassInOrder) {
    const auto& frame = shadowFrame();
    const auto count = static_cast<std::uint32_t>(frame.objects.size());
    // Pins the scene's size, on which the total of draws and the worker counts around 801 are
    // based.
    ASSERT_EQ(count, 801u);
    std::vector<Command> shadowPass, scenePass;
    for (const auto& range : base::WorkSplit::roundedUp(count, GetParam())) {
        // Fresh logs for each range stand for the two secondaries of one worker.
        CommandLog shadow, scene;
        ShadowCommands::recordShadowPass(shadow, nullptr, frame.objects, range.first, range.last);
        ShadowCommands::recordScenePass(scene, nullptr, frame.objects, frame.matrices, range.first, range.last);
        shadowPass.insert(shadowPass.end(), shadow.commands.begin(), shadow.commands.end());
        scenePass.insert(scenePass.end(), scene.commands.begin(), scene.commands.end());
    }
    // Per object: push constants, vertex buffer, draw.
    ASSERT_EQ(shadowPass.size(), 3u * count);
    // Both sizes must be right before the loop takes three entries per object by index.
    ASSERT_EQ(scenePass.size(), 3u * count);
    std::uint32_t draws = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        const auto& object = frame.objects[k];
        // Object k owns the entries 3k to 3k + 2, so object 2 is found at 6, 7 and 8.
        const Command* shadow = &shadowPass[3 * k];
        const Command* scene = &scenePass[3 * k];
        ASSERT_EQ(shadow[0].pushed, bytesOf(frame.matrices.lightClip * object.model)) << k;
        // The scene pass pushes two matrices in one block of 128 bytes, the camera's first and the
        // shadow map's after it. The shadow pass pushes a single one.
        std::vector<std::uint8_t> expectedScene = bytesOf(frame.matrices.cameraClip * object.model);
        const auto shadowMap = bytesOf(frame.matrices.shadowMap * object.model);
        expectedScene.insert(expectedScene.end(), shadowMap.begin(), shadowMap.end());
        ASSERT_EQ(scene[0].pushed, expectedScene) << k;
        for (const Command* pass : {shadow, scene}) {
            ASSERT_EQ(pass[1].kind, Command::BindVertexBuffer);
            ASSERT_EQ(pass[2].kind, Command::Draw);
            ASSERT_EQ(pass[2].count, object.vertexCount);
            ++draws;
        }
    }
    // 801 objects in two passes.
    EXPECT_EQ(draws, 1602u);
}

// One worker is the plain case, 32 does not divide 801 evenly, 801 matches the objects one to one,
// and 802 is more workers than there are objects.
INSTANTIATE_TEST_SUITE_P(WorkerCounts, ShadowRecordingByWorkers, ::testing::Values(1u, 2u, 3u, 4u, 32u, 801u, 802u));

TEST(ShadowRecording, ShadowMapMatrixOfAnUnmovedObjectIsTheVulkanBiasOfTheLightClipSpace) {
    const auto& frame = shadowFrame();
    // Read from right to left: light space first, then Vulkan's clip space, then the bias. A
    // tolerance is used below because another grouping of the products may round differently.
    const glm::mat4 expected = tests::test_vk::BaseVKShadowMappingSceneTest::vulkanBias() * tests::clipMatrix *
                               frame.scene.lightViewProjection;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(frame.matrices.shadowMap[column][row], expected[column][row], 1e-6f);
    // The bias leaves depth as it is: Vulkan's clip depth already runs 0..1.
    const glm::mat4 m(glm::vec4(1, 2, 3, 4), glm::vec4(5, 6, 7, 8), glm::vec4(9, 10, 11, 12),
                      glm::vec4(13, 14, 15, 16));
    // Sixteen different values make a mixed-up row or column visible.
    const glm::mat4 biased = frame.scene.applyBias(m);
    // glm indexes the column first, so [column][2] runs along the depth row, which holds 3, 7, 11
    // and 15 and must come back exactly.
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(biased[column][2], m[column][2]);
}

} // namespace
