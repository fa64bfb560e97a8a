#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "base/vkx/Application.h"
#include "base/vkx/Commands.h"
#include "base/vkx/FrameSync.h"
#include "base/vkx/TimestampQueries.h"
#include "framework/BenchmarkableTest.h"
#include "framework/DeviceTiming.h"

namespace framework {

// Base of every Vulkan test: the benchmark statistics plus a Vulkan
// application whose window, device and swapchain exist once the constructor
// has returned. It owns what every Vulkan test renders its frames with (the
// primary command buffers, the workers' command pools, the frame protocol)
// and runs the one frame loop; a test supplies its own objects, its scene
// update and the recording of a frame.
class VKTest : public BenchmarkableTest, public base::vkx::Application {
public:
    VKTest(const std::string& name, bool benchmarkMode, float timeLimit);
    ~VKTest() override = default;

    // The command pool with one primary command buffer per swapchain image,
    // the workers' pools and the frame protocol's semaphores and fences. A
    // test's setUp begins with it.
    void setUp() override;
    // Until the window closes, a signal comes or a limit of the benchmark is
    // reached: acquire an image, wait until its previous frame has finished,
    // update the scene, record the image's primary command buffer, submit,
    // present, end the frame in the window and count it with the time each
    // of these phases took (and, when asked for, the device's). While the
    // window is hidden (minimised) the loop pauses, its clock stopped. A
    // swapchain that is out of date, suboptimal, or no longer of the
    // window's size is re-made between two frames (recreateSwapchain).
    void run() final;
    // Waits for the device, then releases the test's own objects
    // (releaseSceneObjects) and what setUp made.
    void tearDown() final;
    // Device and test information, printed in every mode.
    std::string informationReport() const override;
    void describe(nlohmann::ordered_json& run) const override;
    std::uint32_t workerThreads() const override { return threadCommandPools.workerCount(); }

    static std::string informationReport(const vk::PhysicalDeviceProperties& properties, const std::string& title);

protected:
    // Threads that record secondaries every frame (0: none), and how many
    // secondary lists (one per render pass) each of them records.
    virtual std::uint32_t recordingWorkerCount() const { return 0; }
    virtual std::uint32_t secondaryListsPerWorker() const { return 1; }

    // Once the image's previous frame has finished, before recording: time
    // is the frame clock's now, timeStep the duration of the frame before
    // (the window's initial 1.0 s before the first has ended); both 0 for a
    // scene held still.
    virtual void updateScene(double /*time*/, double /*timeStep*/) {}
    // Records the frame between begin and end of the image's primary command
    // buffer, which is no longer in flight, nor are the workers' secondaries
    // of that image. Returns the number of draw calls recorded.
    virtual std::uint32_t recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) = 0;
    // The swapchain was re-made, with new images and possibly a new extent
    // (and count); the device is idle. The test re-makes what depends on
    // them: framebuffers, depth buffers, pipelines, its projection.
    virtual void swapchainRecreated() {}
    // Releases what the test's setUp made, in reverse order; the device is idle.
    virtual void releaseSceneObjects() {}

    std::uint32_t imageCount() const { return static_cast<std::uint32_t>(_window._images.size()); }
    vk::Extent2D extent() const { return _window._extent; }
    // The aspect ratio of the swapchain's extent, for the projections.
    float aspectRatio() const;

    // For the destructors of the tests that hold device objects: a run that
    // failed (and was not torn down) may leave work in flight on them. This
    // destructor would come too late, after the test's members are gone.
    void waitForIdleDevice() noexcept;

    base::vkx::CommandPool commandPool;
    std::vector<vk::CommandBuffer> commandBuffers;
    base::vkx::ThreadCommandPools threadCommandPools;
    base::vkx::FrameSync frames;

private:
    // What there is one of per swapchain image: the primary command buffers,
    // the workers' secondaries, the frame protocol, the timestamps.
    void createPerImageObjects();
    void releasePerImageObjects();
    // Waits for the device, re-makes the swapchain at the window's size, and
    // what depends on it: the per-image objects when the count changed, and
    // the test's own (swapchainRecreated).
    void recreateSwapchain();

    // Made only when the device is to time the frames and can.
    std::unique_ptr<base::vkx::TimestampQueries> timestamps;
    std::optional<DeviceTiming> timing;
    // The results each frame collects, in places made with the timing.
    std::vector<DeviceTiming::Arrival> arrivedTimes;
    std::uint32_t swapchainRecreations = 0;
    base::vkx::VulkanChoices::SuboptimalBackOff suboptimalBackOff;
    // -device as given; empty: chosen by type.
    std::string requestedDevice;
};

} // namespace framework
