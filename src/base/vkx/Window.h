#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "base/core/FrameTimer.h"
#include "base/core/WindowRequest.h"
#include "base/core/WindowSize.h"

struct GLFWwindow;

namespace base::vkx {

class Application;

// A window without client API, its surface and its swapchain, plus the frame
// timing (its FrameTimer) that feeds the title bar and the statistics. The
// window asks not to be resized, but a window manager may give it any size
// (a tiling layout) or minimise it: the swapchain is then re-made at the
// surface's new extent (recreateSwapchain), and a window with nothing to draw
// into is hidden() until it has a size again.
class Window {
public:
    // Of the size asked for, or the whole screen; presenting as asked, or
    // immediate, else mailbox.
    Window(Application& application, const WindowRequest& request, const std::string& title);
    virtual ~Window() = default;

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Once per frame, after presenting: polls events, measures the frame and
    // refreshes the title once a second.
    void update();
    bool shouldClose() const;

    // Minimised, of no size, or its surface had no area when the swapchain
    // was last to be re-made and has none still: nothing to draw into. The
    // surface is asked again at every look, since a window restored at the
    // size it had tells of no change.
    bool hidden() const { return _size.hidden() || (_noSurfaceArea && !_size.changed() && !surfaceHasArea()); }
    // The swapchain is due to be re-made: the framebuffer's size changed
    // since it was made, or it could not be made while the surface had no area.
    bool resized() const { return _size.changed() || _noSurfaceArea; }
    // Makes a new swapchain (from the old one) and its image views at the
    // surface's current extent, then destroys the old ones; the device must
    // be idle. Reads the window's latest events first. A surface without
    // area keeps the old swapchain, and the window hidden(): false then.
    bool recreateSwapchain();

    // Measures every frame from the window's creation on; 1.0 until the
    // first frame has ended.
    const FrameTimer& frameTimer() const { return _frameTimer; }

    struct GlfwWindowDeleter {
        void operator()(GLFWwindow* window) const;
    };

    FrameTimer _frameTimer;
    Application* _application;
    // The requested size (in fullscreen the screen's).
    std::uint32_t _width;
    std::uint32_t _height;
    bool _fullscreen;
    // None: immediate, else mailbox.
    std::optional<PresentMode> _requestedPresentMode;
    std::string _title;
    // The framebuffer's size and minimised state, from the window's events.
    WindowSize _size;
    bool _noSurfaceArea = false;
    // Declared in creation order, so that a failing constructor and the
    // destructor release image views, swapchain, surface, window in that order.
    std::unique_ptr<GLFWwindow, GlfwWindowDeleter> _glfwWindow;
    vk::UniqueSurfaceKHR _surface;
    vk::SurfaceFormatKHR _surfaceFormat;
    // The swapchain's size, which a window manager may make differ from the
    // requested one, and change: framebuffers, viewports, render areas and
    // projections use it.
    vk::Extent2D _extent;
    vk::PresentModeKHR _presentMode = vk::PresentModeKHR::eImmediate;
    vk::UniqueSwapchainKHR _swapchain;
    std::vector<vk::Image> _images;
    std::vector<vk::UniqueImageView> _imageViews;

private:
    void createSurface();
    // The swapchain's extent at the surface's capabilities and the window's size.
    vk::Extent2D extentFor(const vk::SurfaceCapabilitiesKHR& capabilities) const;
    bool surfaceHasArea() const;
    // The swapchain at the chosen extent, made from oldSwapchain if any;
    // none when the extent has no area.
    vk::UniqueSwapchainKHR createSwapchain(vk::SwapchainKHR oldSwapchain);
    void createImageViews();
};

} // namespace base::vkx
