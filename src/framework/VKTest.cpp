/*
 * Drives a Vulkan test from its set-up through the frame loop to its release, and describes the
 * device, the window and the active layers for the reports. Each frame goes through one swapchain
 * image, whose index picks the primary command buffer, the frame protocol's objects and the
 * timestamp slot. setUp must come before run, because it makes these objects, and tearDown after
 * it. When the swapchain has to change, the loop re-makes it and what depends on it between two
 * frames.
 */
#include "framework/VKTest.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/clock/FrameClock.h"
#include "base/core/VulkanLayers.h"
#include "base/core/WindowSize.h"
#include "base/vkx/VulkanChoices.h"
#include "framework/Interruption.h"
#include "framework/Report.h"
#include "framework/WindowOptions.h"

namespace framework {

using base::vkx::VulkanChoices;

// WindowChoice is read while the bases are constructed, so the choice must be in place before a
// test is made; without one the default options apply.
VKTest::VKTest(const std::string& name, bool benchmarkMode, float timeLimit)
    : BenchmarkableTest(benchmarkMode, timeLimit),
      Application("[VK] " + name, WindowChoice::window(), WindowChoice::device()),
      requestedDevice(WindowChoice::device()) {}

std::string VKTest::informationReport(const vk::PhysicalDeviceProperties& properties, const std::string& title) {
    // The number is written in decimal: a value of 26 gives " (ID: 26)".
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

// The pool comes first, because createPerImageObjects allocates the primary command buffers from
// it.
void VKTest::setUp() {
    commandPool.create(*_device, _queue.familyIndex);
    createPerImageObjects();
    drawnAt(extent().width, extent().height);
}

void VKTest::createPerImageObjects() {
    const vk::Device device = *_device;
    commandBuffers = commandPool.allocate(vk::CommandBufferLevel::ePrimary, imageCount());
    threadCommandPools.create(device, _queue.familyIndex, recordingWorkerCount(), imageCount(),
                              secondaryListsPerWorker());
    frames.create(device, imageCount());
    // A device whose queue keeps no timestamps gives no device time, never a made-up one.
    const auto family = _physicalDevice.handle.getQueueFamilyProperties()[_queue.familyIndex];
    if (deviceTimingEnabled() && family.timestampValidBits > 0) {
        // A slot is an image index, and the callback asks the frame protocol whether that slot's
        // frame has finished. It captures this test, so the queries may not outlive it.
        timestamps = std::make_unique<base::vkx::TimestampQueries>(
            device, imageCount(), family.timestampValidBits, _physicalDevice.properties.limits.timestampPeriod,
            [this](std::size_t slot) { return frames.finished(static_cast<std::uint32_t>(slot)); });
        timing.emplace(*timestamps);
        // One place per slot is set aside now, so that collecting up to that many results in the
        // frame loop allocates nothing.
        arrivedTimes.reserve(timing->slots());
    }
}

// Goes from user to used: timing works on timestamps, whose callback asks frames. The caller must
// have made the device idle. The command pool itself stays for createPerImageObjects to allocate
// from again, and clearing the list keeps a second call from freeing the same buffers twice.
void VKTest::releasePerImageObjects() {
    timing.reset();
    timestamps.reset();
    frames.destroy();
    threadCommandPools.destroy();
    if (!commandBuffers.empty())
        _device->freeCommandBuffers(commandPool.handle(), commandBuffers);
    commandBuffers.clear();
}

float VKTest::aspectRatio() const { return base::WindowSize::aspectRatio(extent().width, extent().height); }

void VKTest::recreateSwapchain() {
    // Nothing may use the old swapchain, its views or what the test made from them.
    _device->waitIdle();
    // Read before the window re-makes its images, because imageCount() follows the window and
    // could not show the change afterwards.
    const std::uint32_t images = imageCount();
    // Comes before the window's attempt, so it also happens when a minimised window makes the
    // function return early.
    frames.swapchainRecreated();
    // The window may be minimised by now, its events read: what was made
    // for the old images must go all the same.
    if (!_window.recreateSwapchain())
        return;
    ++swapchainRecreations;
    // With 3 images before and 3 after, the per-image objects are kept; going from 3 to 4 needs a
    // fourth of each, so all of them are released and made again.
    if (imageCount() != images) {
        // Frames still waiting for their device time lose it: their slots are gone.
        releasePerImageObjects();
        createPerImageObjects();
    }
    // Called even when the count is unchanged, because whatever the test built on the old images
    // no longer fits the new ones.
    swapchainRecreated();
}

void VKTest::run() {
    while (!_window.shouldClose() && !Interruption::requested()) {
        base::FrameClock::pauseWhile(
            [this] { return _window.hidden() && !_window.shouldClose() && !Interruption::requested(); });
        // The pause also ends on a close or a signal, and no new frame should begin then.
        if (_window.shouldClose() || Interruption::requested())
            break;
        const double start = clockNow();
        if (suboptimalBackOff.recreateNow(frames.swapchainState(), _window.resized())) {
            recreateSwapchain();
            // If the window was minimised meanwhile, going round again leads into the pause
            // instead of acquiring an image for a hidden window.
            if (_window.hidden())
                continue;
        }
        const auto acquired = frames.acquireNextImage(*_window._swapchain);
        // The state is asked for again below, because the failed acquire may have changed it since
        // the check at the top of the loop.
        if (!acquired) {
            // Out of date: no image was acquired, no frame begun. A swapchain
            // that keeps answering so ends no frame: the time limit still ends the run.
            if (suboptimalBackOff.recreateNow(frames.swapchainState(), _window.resized()))
                recreateSwapchain();
            if (timeLimitPassedWithoutFrame())
                break;
            continue;
        }
        const std::uint32_t imageIndex = *acquired;
        const std::size_t frame = frameIndex();
        // The image's command buffers may still be executing from its previous frame, and
        // recording them again before that has finished is not allowed.
        frames.waitForImage(imageIndex);
        const double updateStart = clockNow();
        updateScene(sceneTime(), sceneStep(_window.frameTimer().frameTime()));
        const double recordStart = clockNow();
        const vk::CommandBuffer primary = commandBuffers[imageIndex];
        base::vkx::beginPrimary(primary);
        if (timing) {
            // Slots are images: each is read once its own frame's fence has signalled.
            timestamps->use(primary);
            timing->beginFrame(frame, imageIndex, arrivedTimes);
            // These results belong to frames submitted earlier, so each carries its own frame
            // number and must not be counted for the current one.
            for (const auto& [earlierFrame, seconds] : arrivedTimes)
                deviceTimeArrived(earlierFrame, seconds);
        }
        const std::uint32_t draws = recordFrame(primary, imageIndex);
        if (timing)
            timing->endFrame();
        primary.end();
        const double submitStart = clockNow();
        frames.submit(_queue.handle, primary, imageIndex);
        frames.present(_queue.handle, *_window._swapchain, imageIndex);
        _window.update();
        // The frame ends on the window's own reading, so that the phases fit in its time.
        const double end = std::max(_window.frameTimer().lastFrameEnd(), submitStart);
        // The three phases add up to end - start: with start 0, updateStart 2, recordStart 3,
        // submitStart 7 and end 10 ms they are 1, 4 and 2 + 3 = 5. The waits for an image and its
        // previous frame thus count in the third. The max above keeps that one from shrinking
        // through an end earlier than submitStart.
        FramePhases phases{recordStart - updateStart, submitStart - recordStart,
                           (updateStart - start) + (end - submitStart)};
        if (recordingWorkerCount() > 0)
            phases.workerApi = threadCommandPools.lastRecordingSeconds();
        drawnAt(extent().width, extent().height);
        if (endOfFrame(_window.frameTimer().frameTime(), draws, phases))
            break;
    }
}

void VKTest::describe(nlohmann::ordered_json& run) const {
    using json = nlohmann::ordered_json;
    const auto& properties = _physicalDevice.properties;
    const auto& driver = _physicalDevice.driver;
    // Writes an empty text as JSON null, so that a run without -device has "requested": null and
    // not an empty name.
    const auto textOrNull = [](const std::string& text) { return text.empty() ? json(nullptr) : json(text); };
    run["device"] = {{"index", _physicalDevice.index},
                     {"requested", textOrNull(requestedDevice)},
                     {"name", properties.deviceName.data()},
                     {"vendor", VulkanChoices::vendorName(properties.vendorID)},
                     {"vendor_id", properties.vendorID},
                     {"device_id", properties.deviceID},
                     {"type", VulkanChoices::deviceTypeName(properties.deviceType)},
                     {"api_version", VulkanChoices::versionText(properties.apiVersion)},
                     {"driver_version", VulkanChoices::versionText(properties.driverVersion)},
                     {"driver_name", textOrNull(driver.name)},
                     {"driver_info", textOrNull(driver.info)},
                     {"uuid", driver.uuid ? json(base::uuidText(*driver.uuid)) : json(nullptr)},
                     {"pci_bus", driver.pciBus ? json(*driver.pciBus) : json(nullptr)}};
    const auto requestedMode = _window._requestedPresentMode;
    // GLFW stays initialised on the Vulkan side until the process ends.
    const auto refreshHz = base::windowRefreshRate(_windowLibrary, _window._glfwWindow.get());
    run["window"] = {
        {"requested_width", _window._width},
        {"requested_height", _window._height},
        {"fullscreen", _window._fullscreen},
        {"present_mode_requested", requestedMode ? json(base::presentModeWord(*requestedMode)) : json(nullptr)},
        {"present_mode", vk::to_string(_window._presentMode)},
        {"image_count", imageCount()},
        {"swapchain_recreations", swapchainRecreations},
        {"suboptimal_recreations", suboptimalBackOff.suboptimalRecreations()},
        {"suboptimal_stayed", suboptimalBackOff.stayedSuboptimal()},
        {"default_framebuffer_samples", nullptr},
        {"refresh_hz", refreshHz ? json(*refreshHz) : json(nullptr)},
        {"context_api", nullptr}};
    run["session"] = sessionDescription();
    // Read while the instance and the device hold their layers loaded.
    run["vulkan_layers"] = json::array();
    for (const auto& layer : base::activeVulkanLayers())
        run["vulkan_layers"].push_back(
            {{"name", layer.name}, {"implicit", layer.implicit}, {"library", layer.library}});
}

// The pool goes last, since releasePerImageObjects still frees the primary command buffers into
// it.
void VKTest::tearDown() {
    _device->waitIdle();
    releaseSceneObjects();
    releasePerImageObjects();
    commandPool.destroy();
}

// waitIdle throws when the device is lost, and an exception leaving a destructor would end the
// program, so it is swallowed here. The check skips a device that does not exist.
void VKTest::waitForIdleDevice() noexcept {
    try {
        if (_device)
            _device->waitIdle();
    } catch (...) {
        // Nothing more can be done for a lost device while tearing down.
    }
}

} // namespace framework
