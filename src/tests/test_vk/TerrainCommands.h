#pragma once

#include <cstdint>

#include <glm/glm.hpp>
#include <vulkan/vulkan.hpp>

#include "tests/BaseTerrainSceneTest.h"
#include "tests/ClipMatrix.h"
#include "tests/TerrainQuadtree.h"

namespace tests::test_vk {

// What both Vulkan terrain tests record for one subtree of the quadtree: the
// whole tree on one thread, or one quarter per worker.
class TerrainCommands {
public:
    static constexpr std::uint32_t matrixSize = sizeof(glm::mat4);

    // Binds the terrain's buffers, pushes the camera matrix (mvp) in Vulkan's
    // clip space and records one indexed draw per range the walk selects from
    // node, its first index being the range's byte offset / 4. The walk
    // first fills rangeOffsets (room for terrain.leafCount(node)), so that it
    // runs in one go rather than between driver calls. The pipeline is bound
    // by the caller.
    template <typename Recorder>
    static void record(Recorder& recorder, vk::PipelineLayout layout, vk::Buffer vertices, vk::Buffer indices,
                       const glm::mat4& mvp, const TerrainQuadtree& terrain, const glm::vec2& observer,
                       TerrainQuadtree::NodeIndex node, std::int32_t* rangeOffsets) {
        recorder.bindVertexBuffer(vertices);
        recorder.bindIndexBuffer(indices);
        const glm::mat4 matrix = clipMatrix * mvp;
        recorder.pushConstants(layout, vk::ShaderStageFlagBits::eVertex, 0, matrixSize, &matrix);
        const std::size_t ranges = terrain.selectRanges(observer, rangeOffsets, node);
        for (std::size_t range = 0; range < ranges; ++range)
            recorder.drawIndexed(TerrainQuadtree::indicesPerNode,
                                 static_cast<std::uint32_t>(rangeOffsets[range]) / sizeof(std::uint32_t));
    }
};

} // namespace tests::test_vk
