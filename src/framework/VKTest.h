#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <vulkan/vulkan.hpp>

#include "base/vkx/Application.h"
#include "base/vkx/FrameSync.h"
#include "framework/BenchmarkableTest.h"

namespace framework {

// Base of every Vulkan test: the benchmark statistics plus a Vulkan
// application whose window, device and swapchain exist once the constructor
// has returned, so setUp and tearDown are left to the tests' own objects.
class VKTest : public BenchmarkableTest, public base::vkx::Application {
public:
    VKTest(const std::string& name, bool benchmarkMode, float timeLimit);
    ~VKTest() override = default;

    void setUp() override {}
    void tearDown() override {}
    // Device and test information in every mode, then the statistics.
    void printResults() override;

    static std::string informationReport(const vk::PhysicalDeviceProperties& properties, const std::string& title);

protected:
    // The frame loop of every Vulkan test, until the window closes or the
    // benchmark's time is up: acquire an image, let recordFrame update the
    // scene and record the image's primary command buffer (waiting for the
    // image with frames.waitForImage first), submit, present, end the frame
    // in the window and count it.
    void runFrames(base::vkx::FrameSync& frames, const std::function<vk::CommandBuffer(std::uint32_t imageIndex)>& recordFrame);

    // For the tests' destructors: a run that failed may leave work in flight
    // on objects that are about to be destroyed.
    void waitForIdleDevice() noexcept;
};

} // namespace framework
