#pragma once

#include <vector>

#include "base/core/WorkSplit.h"
#include "tests/test_vk/BaseVKShadowMappingSceneTest.h"

namespace tests::test_vk {

// Test 3 on Vulkan with -m: every frame one worker per hardware thread
// records a contiguous range of the objects (ceil(801 / workers) each, the
// last ranges shorter or empty) into its own two secondaries, one per pass;
// the primary runs both passes with the secondaries in worker order and the
// barrier between them.
class MultithreadedShadowMappingSceneTest : public BaseVKShadowMappingSceneTest {
public:
    MultithreadedShadowMappingSceneTest(bool benchmarkMode, float timeLimit);

    void setUp() override;

protected:
    std::uint32_t recordingWorkerCount() const override;
    std::uint32_t secondaryListsPerWorker() const override { return 2; }
    std::uint32_t recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) override;

private:
    // Returns the number of draws recorded in both secondaries.
    std::uint32_t recordObjects(vk::CommandBuffer shadowSecondary, vk::CommandBuffer sceneSecondary,
                                std::uint32_t imageIndex, const ShadowCommands::FrameMatrices& frame,
                                base::WorkRange range) const;

    // Each worker's objects and, per frame, the draws it recorded: made in
    // setUp, so that a frame allocates nothing.
    std::vector<base::WorkRange> ranges;
    std::vector<std::uint32_t> draws;
};

} // namespace tests::test_vk
