#include "framework/VKTest.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "base/vkx/VulkanChoices.h"
#include "framework/DeviceTiming.h"
#include "framework/Interruption.h"
#include "framework/PhaseClock.h"
#include "framework/Report.h"

namespace framework {

using base::vkx::VulkanChoices;

VKTest::VKTest(const std::string& name, bool benchmarkMode, float timeLimit)
    : BenchmarkableTest(benchmarkMode, timeLimit), Application("[VK] " + name, {800.0f, 600.0f}) {}

std::string VKTest::informationReport(const vk::PhysicalDeviceProperties& properties, const std::string& title) {
    const auto id = [](std::uint32_t value) { return " (ID: " + std::to_string(value) + ")"; };
    return Report::block("Hardware/software information",
                         {{"Vendor:", VulkanChoices::vendorName(properties.vendorID) + id(properties.vendorID)},
                          {"Device:", properties.deviceName.data() + id(properties.deviceID)},
                          {"Device type:", VulkanChoices::deviceTypeName(properties.deviceType)},
                          {"API version:", VulkanChoices::versionText(properties.apiVersion)},
                          {"Driver version:", VulkanChoices::versionText(properties.driverVersion)}},
                         18) +
           "\n" + Report::block("Test information", {{"Name:", title}}) + "\n";
}

std::string VKTest::informationReport() const { return informationReport(_physicalDevice.properties, _window._title); }

void VKTest::setUp() {
    const vk::Device device = *_device;
    commandPool.create(device, _queue.familyIndex);
    commandBuffers = commandPool.allocate(vk::CommandBufferLevel::ePrimary, imageCount());
    threadCommandPools.create(device, _queue.familyIndex, recordingWorkerCount(), imageCount(),
                              secondaryListsPerWorker());
    frames.create(device, imageCount());
    // A device whose queue keeps no timestamps gives no device time, never a made-up one.
    const auto family = _physicalDevice.handle.getQueueFamilyProperties()[_queue.familyIndex];
    if (deviceTimingEnabled() && family.timestampValidBits > 0)
        timestamps = std::make_unique<base::vkx::TimestampQueries>(
            device, imageCount(), family.timestampValidBits, _physicalDevice.properties.limits.timestampPeriod,
            [this](std::size_t slot) { return frames.finished(static_cast<std::uint32_t>(slot)); });
}

void VKTest::run() {
    std::optional<DeviceTiming> timing;
    if (timestamps)
        timing.emplace(*timestamps);
    while (!_window.shouldClose() && !Interruption::requested()) {
        const std::size_t frame = frameIndex();
        const double start = PhaseClock::now();
        const auto imageIndex = frames.acquireNextImage(*_window._swapchain);
        frames.waitForImage(imageIndex);
        const double updateStart = PhaseClock::now();
        updateScene(clockNow(), _window.frameTimer().frameTime());
        const double recordStart = PhaseClock::now();
        const vk::CommandBuffer primary = commandBuffers[imageIndex];
        base::vkx::beginPrimary(primary);
        if (timing) {
            // Slots are images: each is read once its own frame's fence has signalled.
            timestamps->use(primary);
            for (const auto& [earlierFrame, seconds] : timing->beginFrame(frame, imageIndex))
                deviceTimeArrived(earlierFrame, seconds);
        }
        const std::uint32_t draws = recordFrame(primary, imageIndex);
        if (timing)
            timing->endFrame();
        primary.end();
        const double submitStart = PhaseClock::now();
        frames.submit(_queue.handle, primary, imageIndex);
        frames.present(_queue.handle, *_window._swapchain, imageIndex);
        _window.update();
        const double end = PhaseClock::now();
        FramePhases phases{recordStart - updateStart, submitStart - recordStart,
                           (updateStart - start) + (end - submitStart)};
        if (recordingWorkerCount() > 0)
            phases.workerApi = threadCommandPools.lastRecordingSeconds();
        if (endOfFrame(_window.frameTimer().frameTime(), draws, phases))
            break;
    }
}

void VKTest::describe(nlohmann::ordered_json& run) const {
    const auto& properties = _physicalDevice.properties;
    run["device"] = {{"name", properties.deviceName.data()},
                     {"vendor", VulkanChoices::vendorName(properties.vendorID)},
                     {"vendor_id", properties.vendorID},
                     {"device_id", properties.deviceID},
                     {"type", VulkanChoices::deviceTypeName(properties.deviceType)},
                     {"api_version", VulkanChoices::versionText(properties.apiVersion)},
                     {"driver_version", VulkanChoices::versionText(properties.driverVersion)}};
    run["window"] = {{"requested_width", _window._width},
                     {"requested_height", _window._height},
                     {"surface_width", _window._extent.width},
                     {"surface_height", _window._extent.height},
                     {"present_mode", vk::to_string(_window._presentMode)},
                     {"image_count", imageCount()}};
}

void VKTest::tearDown() {
    _device->waitIdle();
    releaseSceneObjects();
    timestamps.reset();
    frames.destroy();
    threadCommandPools.destroy();
    commandBuffers.clear();
    commandPool.destroy();
}

void VKTest::waitForIdleDevice() noexcept {
    try {
        if (_device)
            _device->waitIdle();
    } catch (...) {
        // Nothing more can be done for a lost device while tearing down.
    }
}

} // namespace framework
