#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tests/BaseBallsSceneTest.h"

namespace tests::test_vk {

// What both Vulkan balls tests record for a range of balls, into a primary
// command buffer or a worker's secondary alike.
class BallCommands {
public:
    // Push constants: bytes 0..15 (position) and 16..31 (colour) of a Ball.
    static constexpr std::uint32_t positionOffset = 0;
    static constexpr std::uint32_t colorOffset = 16;
    static constexpr std::uint32_t vec4Size = 16;

    // Binds the mesh, then two push constants and one draw per ball of
    // [first, last), in every pass of a frame of `draws` draw calls
    // (BaseBallsSceneTest::forEachPass). The pipeline is bound by the caller.
    template <typename Recorder>
    static void record(Recorder& recorder, vk::PipelineLayout layout, vk::Buffer mesh, std::uint32_t meshVertexCount,
                       const std::vector<Ball>& balls, std::uint32_t first, std::uint32_t last, std::uint32_t draws) {
        recorder.bindVertexBuffer(mesh);
        BaseBallsSceneTest::forEachPass(draws, first, last, [&](std::uint32_t from, std::uint32_t to) {
            for (std::uint32_t i = from; i < to; ++i) {
                const Ball& ball = balls[i];
                recorder.pushConstants(layout, vk::ShaderStageFlagBits::eVertex, positionOffset, vec4Size,
                                       &ball.position);
                recorder.pushConstants(layout, vk::ShaderStageFlagBits::eFragment, colorOffset, vec4Size, &ball.color);
                recorder.draw(meshVertexCount);
            }
        });
    }
};

} // namespace tests::test_vk
