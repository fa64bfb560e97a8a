/*
 * Records the shadow and scene passes in parallel, with the objects divided among workers once at
 * set-up. Each frame the workers first fill a secondary per pass; only then does the primary run
 * the shadow pass, the barrier and the scene pass. Every worker reads the same frame matrices and
 * writes only its own command buffers and draw count.
 */
#include "tests/test_vk/MultithreadedShadowMappingSceneTest.h"

#include <algorithm>
#include <numeric>

#include "base/vkx/CommandRecorder.h"

namespace tests::test_vk {

namespace {
// Positions of the two lists, used both for a worker's own buffers and for the collected
// secondaries; both must stay below secondaryListsPerWorker().
constexpr std::size_t shadowList = 0;
constexpr std::size_t sceneList = 1;
} // namespace

MultithreadedShadowMappingSceneTest::MultithreadedShadowMappingSceneTest(bool benchmarkMode, float timeLimit)
    : BaseVKShadowMappingSceneTest("MultithreadedShadowMappingSceneTest", benchmarkMode, timeLimit) {}

std::uint32_t MultithreadedShadowMappingSceneTest::recordingWorkerCount() const {
    return base::WorkSplit::hardwareWorkerCount();
}

void MultithreadedShadowMappingSceneTest::setUp() {
    BaseVKShadowMappingSceneTest::setUp();
    // Rounding up can leave workers idle: 801 objects over 64 workers make 13 each, so 61 ranges
    // are full, the next holds 8 and the last two are empty.
    ranges =
        base::WorkSplit::roundedUp(static_cast<std::uint32_t>(objectBuffers.size()), threadCommandPools.workerCount());
    draws.assign(ranges.size(), 0);
}

std::uint32_t MultithreadedShadowMappingSceneTest::recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) {
    // Computed once before the workers start, so all of them draw with the same camera.
    const auto frame = frameMatrices();
    // A worker with an empty range still records (empty) secondaries, which
    // are executed like the others.
    std::fill(draws.begin(), draws.end(), 0u);
    const auto& secondaries =
        threadCommandPools.record(imageIndex, [&](std::uint32_t worker, const std::vector<vk::CommandBuffer>& own) {
            draws[worker] = recordObjects(own[shadowList], own[sceneList], imageIndex, frame, ranges[worker]);
        });

    passes.beginShadowPass(primary, imageIndex, vk::SubpassContents::eSecondaryCommandBuffers);
    primary.executeCommands(secondaries[shadowList]);
    primary.endRenderPass();
    // Placed between the two render passes so that the shadow pass's depth writes are finished and
    // visible before the scene pass reads the map.
    passes.recordShadowMapBarrier(primary);
    passes.beginScenePass(primary, imageIndex, extent(), vk::SubpassContents::eSecondaryCommandBuffers);
    primary.executeCommands(secondaries[sceneList]);
    primary.endRenderPass();
    return std::accumulate(draws.begin(), draws.end(), 0u);
}

// Runs on a worker thread; being const, it leaves the count to the caller, which stores it under
// the worker's index. Both secondaries are begun and ended even for an empty range, since the
// primary executes them all.
std::uint32_t MultithreadedShadowMappingSceneTest::recordObjects(vk::CommandBuffer shadowSecondary,
                                                                 vk::CommandBuffer sceneSecondary,
                                                                 std::uint32_t imageIndex,
                                                                 const ShadowCommands::FrameMatrices& frame,
                                                                 base::WorkRange range) const {
    const auto& shadowPass = passes.shadowPass;
    const auto& scenePass = passes.scenePass;

    base::vkx::beginSecondary(shadowSecondary, *shadowPass.renderPass, *shadowPass.framebuffers[imageIndex]);
    base::vkx::CommandRecorder shadowRecorder(shadowSecondary);
    shadowRecorder.bindPipeline(*shadowPass.pipeline);
    ShadowCommands::recordShadowPass(shadowRecorder, *shadowPass.pipelineLayout, objectBuffers, range.first,
                                     range.last);
    shadowSecondary.end();

    base::vkx::beginSecondary(sceneSecondary, *scenePass.renderPass, *scenePass.framebuffers[imageIndex]);
    base::vkx::CommandRecorder sceneRecorder(sceneSecondary);
    // State does not carry over from the shadow secondary, so this command buffer binds its own
    // pipeline and descriptor set.
    sceneRecorder.bindPipeline(*scenePass.pipeline);
    sceneRecorder.bindDescriptorSet(*scenePass.pipelineLayout, scenePass.descriptorSet);
    ShadowCommands::recordScenePass(sceneRecorder, *scenePass.pipelineLayout, objectBuffers, frame, range.first,
                                    range.last);
    sceneSecondary.end();
    return shadowRecorder.drawCount() + sceneRecorder.drawCount();
}

} // namespace tests::test_vk
