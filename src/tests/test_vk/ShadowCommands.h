#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <vulkan/vulkan.hpp>

#include "tests/ClipMatrix.h"
#include "tests/test_vk/ObjectBuffer.h"

namespace tests::test_vk {

// What both Vulkan shadow-mapping tests record for a range of objects, in
// each of the two passes: per object its push constants, its vertex buffer
// and one draw. The pass's pipeline (and descriptor set) is bound by the
// caller.
class ShadowCommands {
public:
    // The matrices of one frame that every object's push constants start from.
    struct FrameMatrices {
        glm::mat4 lightClip;  // clipMatrix * lightViewProjection
        glm::mat4 cameraClip; // clipMatrix * viewProjection
        glm::mat4 shadowMap;  // the bias of lightClip: shadow-map coordinates and depth in 0..1
    };

    static FrameMatrices frameMatrices(const glm::mat4& viewProjection, const glm::mat4& lightViewProjection,
                                       const glm::mat4& bias) {
        const glm::mat4 lightClip = clipMatrix * lightViewProjection;
        return {lightClip, clipMatrix * viewProjection, bias * lightClip};
    }

    // The object's matrices of the light, which no frame changes.
    static void placeInLight(ObjectBuffer& object, const FrameMatrices& frame) {
        object.lightClip = frame.lightClip * object.model;
        object.shadowMap = frame.shadowMap * object.model;
    }

    // Shadow pass: the light clip-space matrix (64 bytes) of objects [first, end).
    template <typename Recorder>
    static void recordShadowPass(Recorder& recorder, vk::PipelineLayout layout,
                                 const std::vector<ObjectBuffer>& objects, std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t k = first; k < end; ++k) {
            const ObjectBuffer& object = objects[k];
            recorder.pushConstants(layout, vk::ShaderStageFlagBits::eVertex, 0, sizeof(glm::mat4), &object.lightClip);
            recorder.bindVertexBuffer(*object.vertexBuffer.buffer);
            recorder.draw(object.vertexCount);
        }
    }

    // Scene pass: the clip-space and the shadow-map matrix (128 bytes) of
    // objects [first, end).
    template <typename Recorder>
    static void recordScenePass(Recorder& recorder, vk::PipelineLayout layout, const std::vector<ObjectBuffer>& objects,
                                const FrameMatrices& frame, std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t k = first; k < end; ++k) {
            const ObjectBuffer& object = objects[k];
            const glm::mat4 matrices[2] = {frame.cameraClip * object.model, object.shadowMap};
            recorder.pushConstants(layout, vk::ShaderStageFlagBits::eVertex, 0, sizeof(matrices), matrices);
            recorder.bindVertexBuffer(*object.vertexBuffer.buffer);
            recorder.draw(object.vertexCount);
        }
    }
};

} // namespace tests::test_vk
