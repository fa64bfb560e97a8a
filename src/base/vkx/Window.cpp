/*
 * Opens a GLFW window and keeps a Vulkan surface and swapchain for it, with one image view per
 * swapchain image. The constructor goes from native window to surface, format, swapchain, images
 * and views, each step needing the ones before. Later, recreateSwapchain() replaces swapchain,
 * images and views, while window, surface and format stay. Both paths use createSwapchain(), which
 * returns an empty handle when the surface has no area. The Application lends the instance and
 * devices, so these must outlive the window.
 */
#include "base/vkx/Window.h"

#include <GLFW/glfw3.h>

#include "base/clock/FrameClock.h"
#include "base/clock/NativeWindow.h"
#include "base/vkx/Application.h"
#include "base/vkx/Own.h"
#include "base/vkx/VulkanChoices.h"

namespace base::vkx {

void Window::GlfwWindowDeleter::operator()(GLFWwindow* window) const { glfwDestroyWindow(window); }

Window::Window(Application& application, const WindowRequest& request, const std::string& title)
    : _frameTimer(FrameClock::now, 1.0),
      _application(&application),
      _width(static_cast<std::uint32_t>(request.width)),
      _height(static_cast<std::uint32_t>(request.height)),
      _fullscreen(request.fullscreen),
      _requestedPresentMode(request.presentMode),
      _title(title) {
    // Hints affect only windows created after them. Without GLFW_NO_API the window would get an
    // OpenGL context, and glfwCreateWindowSurface would fail.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    _glfwWindow.reset(createNativeWindow(request.width, request.height, _title,
                                         _fullscreen ? WindowMode::fullscreen : WindowMode::windowed));
    if (!_glfwWindow)
        fail(vk::Result::eErrorInitializationFailed, "Could not create GLFW window");
    if (_fullscreen) {
        int width = 0, height = 0;
        glfwGetWindowSize(_glfwWindow.get(), &width, &height);
        _width = static_cast<std::uint32_t>(width);
        _height = static_cast<std::uint32_t>(height);
    }
    _frameTimer.start();
    // Comes before createSwapchain(), whose extent is worked out from _size.
    FrameClock::follow(_glfwWindow.get(), _size);

    createSurface();
    const vk::PhysicalDevice physicalDevice = _application->_physicalDevice.handle;
    // Whether a queue family can present depends on the surface, so the family already chosen is
    // tested against this one.
    if (!physicalDevice.getSurfaceSupportKHR(_application->_queue.familyIndex, *_surface))
        fail(vk::Result::eErrorInitializationFailed, "Created surface is not supported by chosen queue family");
    _surfaceFormat = VulkanChoices::chooseSurfaceFormat(physicalDevice.getSurfaceFormatsKHR(*_surface));
    _swapchain = createSwapchain(nullptr);
    // No area is an error only here: recreateSwapchain() reports it by returning false and keeps
    // the old swapchain.
    if (!_swapchain)
        fail(vk::Result::eErrorInitializationFailed, "The window's surface has no area");
    _images = _application->_device->getSwapchainImagesKHR(*_swapchain);
    createImageViews();
    glfwSetWindowTitle(_glfwWindow.get(), _title.c_str());
}

void Window::createSurface() {
    const vk::Instance instance = *_application->_instance;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    const VkResult result = glfwCreateWindowSurface(instance, _glfwWindow.get(), nullptr, &surface);
    if (result != VK_SUCCESS)
        fail(static_cast<vk::Result>(result), "glfwCreateWindowSurface");
    // The surface comes from a C call and belongs to the instance, not the device, so its deleter
    // is given the instance.
    _surface = vk::UniqueSurfaceKHR(vk::SurfaceKHR(surface),
                                    vk::ObjectDestroy<vk::Instance, VULKAN_HPP_DEFAULT_DISPATCHER_TYPE>(instance));
}

vk::UniqueSwapchainKHR Window::createSwapchain(vk::SwapchainKHR oldSwapchain) {
    const vk::PhysicalDevice physicalDevice = _application->_physicalDevice.handle;
    const auto capabilities = physicalDevice.getSurfaceCapabilitiesKHR(*_surface);
    VulkanChoices::requireColorAttachmentUsage(capabilities);
    const auto imageCount = VulkanChoices::chooseImageCount(capabilities.minImageCount, capabilities.maxImageCount);
    _presentMode =
        VulkanChoices::choosePresentMode(physicalDevice.getSurfacePresentModesKHR(*_surface), _requestedPresentMode);
    const vk::Extent2D extent = extentFor(capabilities);
    // Vulkan allows no swapchain of zero width or height. Returning before _extent is set leaves
    // it describing the swapchain still held.
    if (extent.width == 0 || extent.height == 0)
        return {};
    _extent = extent;

    vk::SwapchainCreateInfoKHR info;
    info.surface = *_surface;
    info.minImageCount = imageCount;
    info.imageFormat = _surfaceFormat.format;
    info.imageColorSpace = _surfaceFormat.colorSpace;
    info.imageExtent = _extent;
    info.imageArrayLayers = 1;
    info.imageUsage = vk::ImageUsageFlagBits::eColorAttachment;
    info.imageSharingMode = vk::SharingMode::eExclusive;
    info.preTransform = capabilities.currentTransform;
    info.compositeAlpha = vk::CompositeAlphaFlagBitsKHR::eOpaque;
    info.presentMode = _presentMode;
    // With clipping off, pixels covered by other windows are still rendered.
    info.clipped = VK_FALSE;
    // Passing the old swapchain retires it, even if creation then fails: no more images can be
    // acquired from it.
    info.oldSwapchain = oldSwapchain;
    const vk::Device device = *_application->_device;
    return own(device, device.createSwapchainKHR(info));
}

vk::Extent2D Window::extentFor(const vk::SurfaceCapabilitiesKHR& capabilities) const {
    return VulkanChoices::chooseExtent(capabilities, static_cast<std::uint32_t>(_size.width()),
                                       static_cast<std::uint32_t>(_size.height()));
}

bool Window::surfaceHasArea() const {
    const vk::Extent2D extent = extentFor(_application->_physicalDevice.handle.getSurfaceCapabilitiesKHR(*_surface));
    return extent.width > 0 && extent.height > 0;
}

bool Window::recreateSwapchain() {
    glfwPollEvents();
    // Done even if no swapchain can be made below: _noSurfaceArea then keeps resized() true, so
    // the need to re-make it is not lost.
    _size.changeTaken();
    auto swapchain = createSwapchain(*_swapchain);
    _noSurfaceArea = !swapchain;
    if (!swapchain)
        return false;
    // The device is idle: nothing uses the old views and swapchain any more.
    _imageViews.clear();
    // The assignment destroys the old swapchain together with its images, which is why the views
    // of those images are cleared first.
    _swapchain = std::move(swapchain);
    _images = _application->_device->getSwapchainImagesKHR(*_swapchain);
    createImageViews();
    return true;
}

// Appends to _imageViews, which must be empty on entry, so that view i belongs to image i.
void Window::createImageViews() {
    _imageViews.reserve(_images.size());
    for (const auto image : _images) {
        vk::ImageViewCreateInfo info;
        info.image = image;
        info.viewType = vk::ImageViewType::e2D;
        info.format = _surfaceFormat.format;
        // Mip level 0 and array layer 0, one of each, matching the single layer the swapchain is
        // created with.
        info.subresourceRange = vk::ImageSubresourceRange(vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1);
        const vk::Device device = *_application->_device;
        _imageViews.push_back(own(device, device.createImageView(info)));
    }
}

bool Window::shouldClose() const { return glfwWindowShouldClose(_glfwWindow.get()); }

void Window::update() {
    if (shouldClose())
        return;
    glfwPollEvents();
    // Each title is built from the unchanged _title, so suffixes do not pile up.
    _frameTimer.endFrame(
        [this](const std::string& suffix) { glfwSetWindowTitle(_glfwWindow.get(), (_title + suffix).c_str()); });
}

} // namespace base::vkx
