#pragma once

#include <cstdint>

#include <vulkan/vulkan.hpp>

namespace base::vkx {

// The commands the tests record per frame, forwarded to one command buffer.
// The scenes write their recording once, as templates over a recorder with
// these operations, so that what a frame records can also be checked without
// a driver (with a recorder that keeps the calls as data).
class CommandRecorder {
public:
    explicit CommandRecorder(vk::CommandBuffer commandBuffer) : commandBuffer(commandBuffer) {}

    void bindPipeline(vk::Pipeline pipeline) { commandBuffer.bindPipeline(vk::PipelineBindPoint::eGraphics, pipeline); }
    void bindDescriptorSet(vk::PipelineLayout layout, vk::DescriptorSet set) {
        commandBuffer.bindDescriptorSets(vk::PipelineBindPoint::eGraphics, layout, 0, set, nullptr);
    }
    void bindVertexBuffer(vk::Buffer buffer) { commandBuffer.bindVertexBuffers(0, buffer, vk::DeviceSize(0)); }
    void bindIndexBuffer(vk::Buffer buffer) { commandBuffer.bindIndexBuffer(buffer, 0, vk::IndexType::eUint32); }
    void pushConstants(vk::PipelineLayout layout, vk::ShaderStageFlags stages, std::uint32_t offset, std::uint32_t size,
                       const void* data) {
        commandBuffer.pushConstants(layout, stages, offset, size, data);
    }
    void draw(std::uint32_t vertexCount) {
        commandBuffer.draw(vertexCount, 1, 0, 0);
        ++draws;
    }
    void drawIndexed(std::uint32_t indexCount, std::uint32_t firstIndex) {
        commandBuffer.drawIndexed(indexCount, 1, firstIndex, 0, 0);
        ++draws;
    }

    // Draw calls recorded through this recorder.
    std::uint32_t drawCount() const { return draws; }

private:
    vk::CommandBuffer commandBuffer;
    std::uint32_t draws = 0;
};

} // namespace base::vkx
