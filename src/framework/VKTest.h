#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "base/vkx/Application.h"
#include "base/vkx/Commands.h"
#include "base/vkx/FrameSync.h"
#include "base/vkx/TimestampQueries.h"
#include "framework/BenchmarkableTest.h"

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
    // Until the window closes, a signal comes or the benchmark's time is up:
    // acquire an image, wait until its previous frame has finished, update
    // the scene, record the image's primary command buffer, submit, present,
    // end the frame in the window and count it with the time each of these
    // phases took (and, when asked for, the device's).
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
    // (the window's initial 1.0 s before the first has ended).
    virtual void updateScene(double /*time*/, double /*timeStep*/) {}
    // Records the frame between begin and end of the image's primary command
    // buffer, which is no longer in flight, nor are the workers' secondaries
    // of that image. Returns the number of draw calls recorded.
    virtual std::uint32_t recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) = 0;
    // Releases what the test's setUp made, in reverse order; the device is idle.
    virtual void releaseSceneObjects() {}

    std::uint32_t imageCount() const { return static_cast<std::uint32_t>(_window._images.size()); }
    vk::Extent2D extent() const { return _window._extent; }

    // For the destructors of the tests that hold device objects: a run that
    // failed (and was not torn down) may leave work in flight on them. This
    // destructor would come too late, after the test's members are gone.
    void waitForIdleDevice() noexcept;

    base::vkx::CommandPool commandPool;
    std::vector<vk::CommandBuffer> commandBuffers;
    base::vkx::ThreadCommandPools threadCommandPools;
    base::vkx::FrameSync frames;

private:
    // Made only when the device is to time the frames and can.
    std::unique_ptr<base::vkx::TimestampQueries> timestamps;
};

} // namespace framework
