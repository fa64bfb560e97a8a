#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "base/FrameTimer.h"

struct GLFWwindow;

namespace base::vkx {

class Application;

// A fixed-size window without client API, its surface and one swapchain made
// once (never re-created: the window cannot be resized), plus the frame
// timing (its FrameTimer) that feeds the title bar and the statistics.
class Window {
public:
    Window(Application& application, std::uint32_t width, std::uint32_t height, const std::string& title);
    virtual ~Window() = default;

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Once per frame, after presenting: polls events, measures the frame and
    // refreshes the title once a second.
    void update();
    bool shouldClose() const;

    // Measures every frame from the window's creation on; 1.0 until the
    // first frame has ended.
    const FrameTimer& frameTimer() const { return _frameTimer; }

    struct GlfwWindowDeleter {
        void operator()(GLFWwindow* window) const;
    };

    FrameTimer _frameTimer;
    Application* _application;
    std::uint32_t _width;
    std::uint32_t _height;
    std::string _title;
    // Declared in creation order, so that a failing constructor and the
    // destructor release image views, swapchain, surface, window in that order.
    std::unique_ptr<GLFWwindow, GlfwWindowDeleter> _glfwWindow;
    vk::UniqueSurfaceKHR _surface;
    vk::SurfaceFormatKHR _surfaceFormat;
    // The swapchain's size, which a window manager may make differ from the
    // requested one: framebuffers, viewports and render areas use it.
    vk::Extent2D _extent;
    vk::PresentModeKHR _presentMode = vk::PresentModeKHR::eImmediate;
    vk::UniqueSwapchainKHR _swapchain;
    std::vector<vk::Image> _images;
    std::vector<vk::UniqueImageView> _imageViews;

private:
    void createSurface();
    void createSwapchain();
    void createImageViews();
};

} // namespace base::vkx
