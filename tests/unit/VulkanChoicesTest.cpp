/*
 * Checks the decisions a Vulkan renderer makes at start-up and in its frame loop (device, queue
 * family, surface and depth format, present mode, swapchain extent, memory type) against tables of
 * hand-made properties, so no Vulkan instance or device is created here. Most tests walk a table,
 * pass a row's inputs to a VulkanChoices function and compare the answer with the row's expected
 * value. Refusals go through one helper that checks the exception's code and hands back its text,
 * so the messages are compared in full. Rows are independent, except in the back-off test, where
 * one object must see a run's frames in order. The last tests cover the information report, the
 * SPIR-V loader's input check and the render pass's wait for the acquired image.
 */
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "base/vkx/ShaderModule.h"
#include "base/vkx/Pipeline.h"
#include "base/vkx/VulkanChoices.h"
#include "framework/VKTest.h"

using base::vkx::VulkanChoices;
using Type = vk::PhysicalDeviceType;

namespace {

// Runs f, which must throw the binding's exception in its category; returns what() for comparison.
template <typename F>
std::string vulkanFailure(F f, vk::Result expectedCode) {
    // Only vk::SystemError is caught. An exception of another type leaves the helper, and
    // GoogleTest reports it as a failure of the calling test.
    try {
        f();
    } catch (const vk::SystemError& error) {
        // An error code's number means something only within its category, so both are compared:
        // the same integer from another category must not pass.
        EXPECT_EQ(error.code().category(), vk::errorCategory());
        EXPECT_EQ(error.code().value(), static_cast<int>(expectedCode));
        // what() of a system error is the given message, a colon and the code's own text, which is
        // why the expected strings below end in, for example, ": ErrorInitializationFailed".
        return error.what();
    }
    // ADD_FAILURE does not end the test, so the helper still returns and the caller's comparison
    // runs as well.
    ADD_FAILURE() << "nothing thrown";
    return "";
}

// The second member of a candidate says whether it can present; expected is the position in
// candidates, not a score.
struct PickCase {
    std::vector<VulkanChoices::DeviceCandidate> candidates;
    std::size_t expected;
};

// The answer does not depend on where the best device stands, only ties do: with a CPU and two
// integrated GPUs, both GPUs beat the CPU and the earlier one, index 1, is taken.
TEST(VulkanChoices, PicksTheHighestScoringDeviceThatCanPresentAndTheFirstOfEquals) {
    // Together the rows pin an order: discrete above integrated above CPU, virtual above both
    // other and CPU, and a type value the enumeration does not know (99) below other. That unknown
    // type is still taken when the only rival cannot present.
    const PickCase cases[] = {
        {{{Type::eIntegratedGpu, true}, {Type::eDiscreteGpu, true}}, 1},
        {{{Type::eDiscreteGpu, true}, {Type::eIntegratedGpu, true}}, 0},
        {{{Type::eDiscreteGpu, true}, {Type::eDiscreteGpu, true}}, 0},
        {{{Type::eCpu, true}, {Type::eIntegratedGpu, true}, {Type::eIntegratedGpu, true}}, 1},
        {{{Type::eOther, true}, {Type::eVirtualGpu, true}, {Type::eCpu, true}}, 1},
        {{{static_cast<Type>(99), true}, {Type::eOther, true}}, 1},
        {{{Type::eCpu, true}}, 0},
        // A discrete GPU that cannot present loses to any device that can.
        {{{Type::eDiscreteGpu, false}, {Type::eCpu, true}}, 1},
        {{{Type::eCpu, true}, {Type::eDiscreteGpu, false}, {Type::eIntegratedGpu, true}}, 2},
        {{{static_cast<Type>(99), true}, {Type::eDiscreteGpu, false}}, 0},
    };
    // The rows carry no name, so the index is what identifies a failing one.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(VulkanChoices::pickDevice(cases[i].candidates), cases[i].expected) << "case " << i;
}

// Both refusals carry the same code, so only the text separates an empty device list from a list
// in which no device can present.
TEST(VulkanChoices, NoDeviceAtAllOrNoneThatCanPresentFails) {
    EXPECT_EQ(vulkanFailure([] { VulkanChoices::pickDevice({}); }, vk::Result::eErrorInitializationFailed),
              "No Vulkan physical device available: ErrorInitializationFailed");
    EXPECT_EQ(vulkanFailure(
                  [] {
                      VulkanChoices::pickDevice({{Type::eDiscreteGpu, false}, {Type::eCpu, false}});
                  },
                  vk::Result::eErrorInitializationFailed),
              "Unable to find queue supporting graphics operations: ErrorInitializationFailed");
}

// One row serves both outcomes: with expected set, message is not looked at; without it, the call
// must throw exactly message.
struct RequestCase {
    std::string request;
    std::optional<std::size_t> expected; // none: refused with the message
    std::string message;
};

// A request made of digits is taken as an index, and other text is searched for in the names
// without regard to case ("rtx" finds "RTX 3080"). "01" is refused rather than read as 1, and "4"
// is the first index past the four devices. A part of a name must fit one device only: "nvidia"
// fits 1 and 3 and is refused, while "GeForce GTX" fits just 3.
TEST(VulkanChoices, TheDeviceAskedForByIndexOrAPartOfItsName) {
    // Device 2 cannot present, yet it keeps its index and is listed in the messages, so the
    // numbers a user reads there are the numbers that can be asked for.
    const std::vector<VulkanChoices::DeviceCandidate> devices = {
        {Type::eIntegratedGpu, true, "Intel(R) UHD Graphics 620 (KBL GT2)"},
        {Type::eDiscreteGpu, true, "NVIDIA GeForce RTX 3080"},
        {Type::eCpu, false, "llvmpipe (LLVM 15.0.6, 256 bits)"},
        {Type::eDiscreteGpu, true, "NVIDIA GeForce GTX 1060"}};
    // The tail shared by the refusals: the devices in index order, then the code's text that the
    // exception appends.
    const std::string there =
        "; the devices are: 0: Intel(R) UHD Graphics 620 (KBL GT2); 1: NVIDIA GeForce RTX 3080; "
        "2: llvmpipe (LLVM 15.0.6, 256 bits); 3: NVIDIA GeForce GTX 1060: ErrorInitializationFailed";
    const RequestCase cases[] = {
        {"0", 0u, ""},
        {"3", 3u, ""},
        // Not the best by type: the one asked for.
        {"intel", 0u, ""},
        {"rtx", 1u, ""},
        {"GeForce GTX", 3u, ""},
        {"4", std::nullopt, "No Vulkan device 4" + there},
        {"01", std::nullopt, "No Vulkan device 01" + there},
        {"radeon", std::nullopt, "No Vulkan device's name contains 'radeon'" + there},
        {"nvidia", std::nullopt, "More than one Vulkan device's name contains 'nvidia' (give the index)" + there},
        {"2", std::nullopt,
         "Vulkan device 2 (llvmpipe (LLVM 15.0.6, 256 bits)) has no queue with graphics that can "
         "present to the window" +
             there},
    };
    // An explicit request is never swapped for another device: "2" names one that exists but
    // cannot present, and that is an error, not a fallback to a better one.
    for (const auto& c : cases) {
        if (c.expected)
            EXPECT_EQ(VulkanChoices::pickRequestedDevice(devices, c.request), *c.expected) << c.request;
        else
            EXPECT_EQ(vulkanFailure([&] { VulkanChoices::pickRequestedDevice(devices, c.request); },
                                    vk::Result::eErrorInitializationFailed),
                      c.message);
    }
    // With no devices the list reads "none" instead of being left blank, and "0" is still handled
    // as an index.
    EXPECT_EQ(
        vulkanFailure([] { VulkanChoices::pickRequestedDevice({}, "0"); }, vk::Result::eErrorInitializationFailed),
        "No Vulkan device 0; the devices are: none: ErrorInitializationFailed");
}

// flags[i] and presents[i] describe the same family i, so both lists need the same length: the
// test indexes presents without a bounds check.
struct FamilyCase {
    std::vector<vk::QueueFlags> flags;
    std::vector<bool> presents;
    std::vector<std::uint32_t> expected; // empty: no family qualifies
};

// All qualifying families are returned, in rising index order, not just the first: compute,
// graphics, graphics with presentation everywhere gives 1 and 2. Graphics without presentation, or
// presentation without graphics, leaves a family out.
TEST(VulkanChoices, QueueFamiliesNeedGraphicsAndPresentation) {
    const vk::QueueFlags graphics = vk::QueueFlagBits::eGraphics | vk::QueueFlagBits::eTransfer;
    const vk::QueueFlags compute = vk::QueueFlagBits::eCompute;
    const FamilyCase cases[] = {
        {{graphics}, {true}, {0}},
        {{compute, graphics, graphics}, {true, true, true}, {1, 2}},
        {{graphics, graphics}, {false, true}, {1}},
        {{graphics}, {false}, {}},
        {{compute}, {true}, {}},
    };
    for (const auto& c : cases) {
        // The Vulkan structures are built from the flags alone, with one queue in each family.
        std::vector<vk::QueueFamilyProperties> families;
        for (auto f : c.flags)
            families.emplace_back(f, 1);
        // Some standard libraries return a proxy object from a const vector<bool>; the conversion
        // makes the callback return a plain bool.
        const auto presents = [&](std::uint32_t i) { return bool(c.presents[i]); };
        if (c.expected.empty())
            EXPECT_EQ(vulkanFailure([&] { VulkanChoices::graphicsPresentFamilies(families, presents); },
                                    vk::Result::eErrorInitializationFailed),
                      "Unable to find queue supporting graphics operations: ErrorInitializationFailed");
        else
            EXPECT_EQ(VulkanChoices::graphicsPresentFamilies(families, presents), c.expected);
    }
}

// The preference is the function's own, so the order in which the surface lists its formats makes
// no difference. The Srgb variant of BGRA is not accepted in place of the Unorm one: listed first,
// it still loses to RGBA Unorm.
TEST(VulkanChoices, SurfaceFormatPrefersBgraThenRgbaInSrgbNonlinear) {
    using F = vk::Format;
    const auto srgb = vk::ColorSpaceKHR::eSrgbNonlinear;
    const vk::SurfaceFormatKHR bgra(F::eB8G8R8A8Unorm, srgb), rgba(F::eR8G8B8A8Unorm, srgb);
    EXPECT_EQ(VulkanChoices::chooseSurfaceFormat({rgba, bgra}), bgra);
    EXPECT_EQ(VulkanChoices::chooseSurfaceFormat({bgra, rgba}), bgra);
    EXPECT_EQ(VulkanChoices::chooseSurfaceFormat({{F::eB8G8R8A8Srgb, srgb}, rgba}), rgba);
    // A lone undefined format is not read as leave to choose freely, and the right format in
    // another colour space does not count either, since format and colour space must match as a
    // pair.
    const std::vector<std::vector<vk::SurfaceFormatKHR>> unusable = {
        {{F::eUndefined, srgb}},
        {{F::eB8G8R8A8Unorm, vk::ColorSpaceKHR::eExtendedSrgbLinearEXT}},
        {},
    };
    for (const auto& formats : unusable)
        EXPECT_EQ(
            vulkanFailure([&] { VulkanChoices::chooseSurfaceFormat(formats); }, vk::Result::eErrorFormatNotSupported),
            "PhysicalDevice doesn't suport any of necessary surface formats: ErrorFormatNotSupported");
}

// With no mode asked for, the choice ignores the surface's order and has no fallback to FIFO: a
// surface offering only the two FIFO modes is refused, with the same code as a missing surface
// format.
TEST(VulkanChoices, PresentModeIsImmediateThenMailboxNeverFifo) {
    using P = vk::PresentModeKHR;
    EXPECT_EQ(VulkanChoices::choosePresentMode({P::eMailbox, P::eImmediate}), P::eImmediate);
    EXPECT_EQ(VulkanChoices::choosePresentMode({P::eFifo, P::eMailbox}), P::eMailbox);
    EXPECT_EQ(vulkanFailure(
                  [] {
                      VulkanChoices::choosePresentMode({P::eFifo, P::eFifoRelaxed});
                  },
                  vk::Result::eErrorFormatNotSupported),
              "PhysicalDevice doesn't suport any of necessary surface present modes: ErrorFormatNotSupported");
}

// The second argument turns the preference into a demand: the mode asked for is returned or the
// call throws, and no other mode is put in its place.
TEST(VulkanChoices, APresentModeAskedForOrTheModesThereAre) {
    using P = vk::PresentModeKHR;
    using base::PresentMode;
    // With all four modes on offer the default choice would be immediate, so the other three rows
    // pass only if the request is really followed.
    const std::vector<P> all = {P::eImmediate, P::eMailbox, P::eFifo, P::eFifoRelaxed};
    const std::pair<PresentMode, P> modes[] = {{PresentMode::immediate, P::eImmediate},
                                               {PresentMode::mailbox, P::eMailbox},
                                               {PresentMode::fifo, P::eFifo},
                                               {PresentMode::fifoRelaxed, P::eFifoRelaxed}};
    for (const auto& [asked, expected] : modes)
        EXPECT_EQ(VulkanChoices::choosePresentMode(all, asked), expected);
    // FIFO is there on every surface, and taken when asked for.
    EXPECT_EQ(VulkanChoices::choosePresentMode({P::eFifo}, PresentMode::fifo), P::eFifo);
    // The message names the mode asked for and then the usable ones in a fixed order: mailbox
    // comes before fifo although the surface lists fifo first, and the shared-refresh mode, which
    // cannot be asked for here, is left out.
    EXPECT_EQ(
        vulkanFailure(
            [] {
                VulkanChoices::choosePresentMode({P::eFifo, P::eSharedDemandRefresh, P::eMailbox},
                                                 PresentMode::fifoRelaxed);
            },
            vk::Result::eErrorFormatNotSupported),
        "The window's surface cannot present with fifo_relaxed: it offers mailbox and fifo: ErrorFormatNotSupported");
}

TEST(VulkanChoices, SwapchainImageCountExtentAndUsage) {
    struct CountCase {
        std::uint32_t minImageCount, maxImageCount, expected;
    };
    // Three wanted, clamped into what the surface allows; a maximum of 0 is no limit.
    const CountCase counts[] = {{1, 0, 3}, {2, 2, 2}, {1, 3, 3}, {2, 8, 3}, {4, 0, 4}, {4, 6, 4}, {1, 1, 1}};
    // For 4..6 the wanted three is raised to 4, and for 1..1 it is lowered to 1. With 1..0 the
    // upper bound has to be skipped; clamping to it as it stands would ask for no images at all.
    for (const auto& c : counts)
        EXPECT_EQ(VulkanChoices::chooseImageCount(c.minImageCount, c.maxImageCount), c.expected)
            << c.minImageCount << ".." << c.maxImageCount;

    // Only transfer use is offered, so the check must refuse: the swapchain images are rendered to
    // as colour attachments.
    vk::SurfaceCapabilitiesKHR capabilities;
    capabilities.supportedUsageFlags = vk::ImageUsageFlagBits::eTransferDst;
    EXPECT_EQ(vulkanFailure([&] { VulkanChoices::requireColorAttachmentUsage(capabilities); },
                            vk::Result::eErrorFormatNotSupported),
              "surface doesn't support ColorAttachment usage: ErrorFormatNotSupported");
}

// The framebuffer size matters only in rows whose current extent is the special value below; in
// the others it differs on purpose or is zero as well.
struct ExtentCase {
    const char* name;
    vk::Extent2D current, minimum, maximum;
    std::uint32_t framebufferWidth, framebufferHeight;
    vk::Extent2D expected;
};

// The extent of a new swapchain: the surface's own, which a window manager
// changes with the window; where the surface leaves it to the swapchain, the
// window's framebuffer within the surface's limits.
TEST(VulkanChoices, SwapchainExtentIsTheSurfacesOrTheWindowsWithinTheLimits) {
    // Vulkan's marker in currentExtent for a surface whose size is set by the swapchain. It must
    // be recognised before use, or it would be taken as a real size.
    const vk::Extent2D any(0xFFFFFFFFu, 0xFFFFFFFFu);
    // Width and height are clamped separately, so the window's proportions may change: 1200 by 720
    // within 1000 by 500 becomes 1000 by 500. A zero area is passed on, not raised to 1, when the
    // minimum is zero.
    const ExtentCase cases[] = {
        {"SurfacesOwn", {640, 320}, {1, 1}, {4096, 4096}, 800, 600, {640, 320}},
        {"SurfacesOwnEvenIfOthersSay", {1024, 768}, {1, 1}, {4096, 4096}, 800, 600, {1024, 768}},
        {"MinimisedSurfaceHasNoArea", {0, 0}, {0, 0}, {4096, 4096}, 0, 0, {0, 0}},
        {"TheWindowsWhenTheSurfaceLeavesIt", any, {1, 1}, {4096, 4096}, 840, 720, {840, 720}},
        {"ClampedToTheMaximum", any, {1, 1}, {1000, 500}, 1200, 720, {1000, 500}},
        {"ClampedToTheMinimum", any, {64, 48}, {4096, 4096}, 10, 20, {64, 48}},
        {"NoAreaWhereTheMinimumAllowsIt", any, {0, 0}, {4096, 4096}, 0, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        vk::SurfaceCapabilitiesKHR capabilities;
        capabilities.currentExtent = c.current;
        capabilities.minImageExtent = c.minimum;
        capabilities.maxImageExtent = c.maximum;
        EXPECT_EQ(VulkanChoices::chooseExtent(capabilities, c.framebufferWidth, c.framebufferHeight), c.expected)
            << c.name;
    }
}

// No storm: a surface that stays suboptimal at the same size gets one new
// swapchain, and no more once that one answers suboptimal too, while an
// out-of-date swapchain or a new window size is re-made before the next
// frame (and gives suboptimal its one try again). Each case is a run's
// sequence of frames: the state the swapchain's answers left before each
// frame, whether the window's size changed, and whether it is re-made.
TEST(VulkanChoices, ASwapchainThatStaysSuboptimalIsReMadeOnceThenNoMore) {
    using State = VulkanChoices::SwapchainState;
    // state and sizeChanged are what the frame loop would report; recreated is the answer expected
    // for that frame.
    struct Frame {
        State state;
        bool sizeChanged;
        bool recreated;
    };
    // suboptimalRecreations counts only re-makings done because of a suboptimal answer; those for
    // a new size or an out-of-date swapchain are not in it. stayed is true in the rows where a
    // suboptimal frame was left without a re-making.
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        std::uint32_t suboptimalRecreations;
        bool stayed;
    };
    constexpr State current = State::current, suboptimal = State::suboptimal, outOfDate = State::outOfDate;
    // In the new-size row, frame 0 uses up the one try (count 1) and frame 1 is refused. Frame 2
    // re-makes for the size, uncounted, and gives the try back, so frame 3 re-makes again (count
    // 2) and frame 4 is refused. In the out-of-date row the two middle re-makings are likewise
    // uncounted, and the last suboptimal frame brings the count to 2.
    const Case cases[] = {
        {"current", {{current, false, false}, {current, false, false}}, 0, false},
        {"cleared by one re-making",
         {{current, false, false}, {suboptimal, false, true}, {current, false, false}, {current, false, false}},
         1,
         false},
        // The state is the worst answer since the swapchain was made: it stays suboptimal until a re-making.
        {"stays suboptimal",
         {{suboptimal, false, true},
          {suboptimal, false, false},
          {suboptimal, false, false},
          {suboptimal, false, false}},
         1,
         true},
        {"a new size re-makes it and suboptimal gets its try again",
         {{suboptimal, false, true},
          {suboptimal, false, false},
          {suboptimal, true, true},
          {suboptimal, false, true},
          {suboptimal, false, false}},
         2,
         true},
        {"out of date re-makes it, suboptimal or not",
         {{suboptimal, false, true}, {outOfDate, false, true}, {outOfDate, false, true}, {suboptimal, false, true}},
         2,
         false},
        {"a new size at once", {{current, true, true}, {current, false, false}, {suboptimal, false, true}}, 1, false},
    };
    for (const auto& c : cases) {
        // The back-off remembers earlier frames, so each run starts with a fresh one; a shared
        // object would begin the next case with its try already spent.
        VulkanChoices::SuboptimalBackOff backOff;
        // recreateNow changes that memory as well as answering, so it has to be called exactly
        // once for each frame, in order.
        for (std::size_t f = 0; f < c.frames.size(); ++f)
            EXPECT_EQ(backOff.recreateNow(c.frames[f].state, c.frames[f].sizeChanged), c.frames[f].recreated)
                << c.name << ", frame " << f;
        // Both totals are read after the last frame, as a report at the end of a run would see
        // them.
        EXPECT_EQ(backOff.suboptimalRecreations(), c.suboptimalRecreations) << c.name;
        EXPECT_EQ(backOff.stayedSuboptimal(), c.stayed) << c.name;
    }
}

// The same result is given to both functions, once as the acquire's answer and once as the
// present's.
struct SwapchainAnswer {
    vk::Result result;
    VulkanChoices::SwapchainState afterAcquire;
    VulkanChoices::SwapchainState afterPresent;
};

// When to re-make the swapchain: a suboptimal one is still used for the
// frame it gave (its image is acquired, its semaphore will be signalled) and
// re-made after it; an out-of-date acquire gives no image and asks for it at
// once; an out-of-date present asks for it before the next frame.
TEST(VulkanChoices, SuboptimalAndOutOfDateAskForANewSwapchainErrorsThrow) {
    using State = VulkanChoices::SwapchainState;
    // These three results must come back as states and not as exceptions, even out of date, which
    // Vulkan counts among its errors, because the frame loop recovers from them by making a new
    // swapchain.
    const SwapchainAnswer answers[] = {
        {vk::Result::eSuccess, State::current, State::current},
        {vk::Result::eSuboptimalKHR, State::suboptimal, State::suboptimal},
        {vk::Result::eErrorOutOfDateKHR, State::outOfDate, State::outOfDate},
    };
    for (const auto& answer : answers) {
        EXPECT_EQ(VulkanChoices::afterAcquire(answer.result), answer.afterAcquire) << vk::to_string(answer.result);
        EXPECT_EQ(VulkanChoices::afterPresent(answer.result), answer.afterPresent) << vk::to_string(answer.result);
    }
    // No image after an unlimited wait is no answer a frame can go on with.
    for (const auto result : {vk::Result::eTimeout, vk::Result::eNotReady})
        EXPECT_EQ(vulkanFailure([result] { VulkanChoices::afterAcquire(result); }, result),
                  "Error during acquiring next frame index: " + vk::to_string(result));
    // Results that a new swapchain would not cure are thrown with their own code, and the text
    // starts with the Vulkan call that failed, so an acquire and a present can be told apart.
    for (const auto result :
         {vk::Result::eErrorDeviceLost, vk::Result::eErrorSurfaceLostKHR, vk::Result::eErrorOutOfHostMemory}) {
        EXPECT_EQ(vulkanFailure([result] { VulkanChoices::afterAcquire(result); }, result),
                  "vk::Device::acquireNextImageKHR: " + vk::to_string(result));
        EXPECT_EQ(vulkanFailure([result] { VulkanChoices::afterPresent(result); }, result),
                  "vk::Queue::presentKHR: " + vk::to_string(result));
    }
    // Timeout is not an error code in Vulkan, yet it is no valid answer to a present, so it is
    // thrown too, with the present call's prefix and not the acquire's own wording.
    EXPECT_EQ(vulkanFailure([] { VulkanChoices::afterPresent(vk::Result::eTimeout); }, vk::Result::eTimeout),
              "vk::Queue::presentKHR: Timeout");
}

// attachable and sampleable are what the pretend device supports; expected, warning and aspects
// are the three answers checked for it.
struct DepthFormatCase {
    const char* name;
    std::vector<vk::Format> attachable; // formats with optimal-tiling depth attachment support
    std::vector<vk::Format> sampleable; // formats with optimal-tiling sampling support
    bool sampled;                       // the image is to be sampled too (the shadow map)
    vk::Format expected;
    std::string warning;
    vk::ImageAspectFlags aspects;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes; it must stay in the same namespace as the struct.
void PrintTo(const DepthFormatCase& c, std::ostream* os) { *os << c.name; }

// The fixture only carries the parameter type. Its tests run as Table/DepthFormat, apart from the
// plain TEST of suite DepthFormat further down, which does not use it.
class DepthFormat : public ::testing::TestWithParam<DepthFormatCase> {};

using F = vk::Format;
using A = vk::ImageAspectFlagBits;

// A device that lists the case's formats with those features (with optimal
// tiling), and every format with both of them with linear tiling only, which
// does not count.
vk::FormatProperties featuresOf(const DepthFormatCase& c, vk::Format format) {
    const auto has = [format](const std::vector<vk::Format>& formats) {
        return std::find(formats.begin(), formats.end(), format) != formats.end();
    };
    vk::FormatProperties result;
    // Setting both linear features for all formats is a trap: a choice that looked at them would
    // accept the first candidate at once and fail the rows that expect a later one.
    result.linearTilingFeatures =
        vk::FormatFeatureFlagBits::eDepthStencilAttachment | vk::FormatFeatureFlagBits::eSampledImage;
    // The two features are added independently, so a format can have both, one or neither.
    if (has(c.attachable))
        result.optimalTilingFeatures |= vk::FormatFeatureFlagBits::eDepthStencilAttachment;
    if (has(c.sampleable))
        result.optimalTilingFeatures |= vk::FormatFeatureFlagBits::eSampledImage;
    return result;
}

// Sampling is added to the demand only for an image that shaders read; asking for it elsewhere
// would rule out usable formats. The second arm is converted so that both arms are flag sets.
vk::FormatFeatureFlags requiredFeatures(bool sampled) {
    return sampled ? vk::FormatFeatureFlagBits::eDepthStencilAttachment | vk::FormatFeatureFlagBits::eSampledImage
                   : vk::FormatFeatureFlags(vk::FormatFeatureFlagBits::eDepthStencilAttachment);
}

// The device is reached only through the callback, which is what lets a table stand in for it. The
// warning and the aspects are derived from the format actually chosen, so a wrong choice can show
// up in all three checks.
TEST_P(DepthFormat, IsTheFirstCandidateWithEveryRequiredFeatureWithItsWarningAndAspects) {
    const auto& c = GetParam();
    const vk::Format chosen = VulkanChoices::chooseDepthFormat(
        [&c](vk::Format format) { return featuresOf(c, format); }, requiredFeatures(c.sampled));
    EXPECT_EQ(chosen, c.expected);
    EXPECT_EQ(VulkanChoices::depthFormatWarning(chosen), c.warning);
    EXPECT_EQ(VulkanChoices::depthAspects(chosen), c.aspects);
}

// Written in the order of preference, which is also the order in which the failure message lists
// them.
const std::vector<F> allCandidates = {F::eD24UnormS8Uint, F::eD32Sfloat, F::eD16Unorm, F::eD16UnormS8Uint};

std::string differs(const std::string& chosen) {
    return "Warning: Selected depth format (" + chosen +
           ") differs from preffered D24UnormS8Uint. Performance might be slightly changed!";
}

// Two rows need a closer look. In SixteenWithStencil the device also offers D32SfloatS8Uint, which
// is no candidate and is ignored. In BothOnOneFormat the first candidate can only be attached and
// the second only sampled, so the search goes on to D16UnormS8Uint. The lambda at the end puts the
// row's name into the test's name, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DepthFormat,
    ::testing::Values(DepthFormatCase{"Preferred", allCandidates, allCandidates, true, F::eD24UnormS8Uint, "",
                                      A::eDepth | A::eStencil},
                      DepthFormatCase{"FloatWhenThePreferredIsNotAttachable",
                                      {F::eD32Sfloat, F::eD16Unorm},
                                      allCandidates,
                                      false,
                                      F::eD32Sfloat,
                                      differs("D32Sfloat"),
                                      A::eDepth},
                      DepthFormatCase{"SixteenWithStencil",
                                      {F::eD16UnormS8Uint, F::eD32SfloatS8Uint},
                                      allCandidates,
                                      false,
                                      F::eD16UnormS8Uint,
                                      differs("D16UnormS8Uint"),
                                      A::eDepth | A::eStencil},
                      // The shadow map is sampled: an attachable format that cannot be sampled is passed over ...
                      DepthFormatCase{"ShadowMapSkipsWhatCannotBeSampled",
                                      allCandidates,
                                      {F::eD16Unorm, F::eD16UnormS8Uint},
                                      true,
                                      F::eD16Unorm,
                                      differs("D16Unorm"),
                                      A::eDepth},
                      // ... whereas the scene's depth buffer, never sampled, keeps the preferred one.
                      DepthFormatCase{"DepthBufferNeedNotBeSampled",
                                      allCandidates,
                                      {F::eD16Unorm},
                                      false,
                                      F::eD24UnormS8Uint,
                                      "",
                                      A::eDepth | A::eStencil},
                      // Both features, but on different formats: only the one with both qualifies.
                      DepthFormatCase{"BothOnOneFormat",
                                      {F::eD24UnormS8Uint, F::eD16UnormS8Uint},
                                      {F::eD32Sfloat, F::eD16UnormS8Uint},
                                      true,
                                      F::eD16UnormS8Uint,
                                      differs("D16UnormS8Uint"),
                                      A::eDepth | A::eStencil}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DepthFormat, NoneQualifyingFailsNamingWhatEachCandidateLacks) {
    // Only the two format lists matter here; the features demanded are passed separately below.
    const DepthFormatCase attachableOnly{"", allCandidates, {}, true, {}, "", {}};
    EXPECT_EQ(vulkanFailure(
                  [&] {
                      VulkanChoices::chooseDepthFormat([&](vk::Format f) { return featuresOf(attachableOnly, f); },
                                                       requiredFeatures(true));
                  },
                  vk::Result::eErrorFormatNotSupported),
              "None of cadidate depth formats are supported (needed with optimal tiling: depth attachment and "
              "sampled image; D24UnormS8Uint lacks sampled image; D32Sfloat lacks sampled image; D16Unorm lacks "
              "sampled image; D16UnormS8Uint lacks sampled image): ErrorFormatNotSupported");
    // This device supports nothing, but the message names only features that were demanded:
    // sampling was not asked for, so its absence is not mentioned.
    EXPECT_EQ(vulkanFailure(
                  [] {
                      VulkanChoices::chooseDepthFormat([](vk::Format) { return vk::FormatProperties(); },
                                                       requiredFeatures(false));
                  },
                  vk::Result::eErrorFormatNotSupported),
              "None of cadidate depth formats are supported (needed with optimal tiling: depth attachment; "
              "D24UnormS8Uint lacks depth attachment; D32Sfloat lacks depth attachment; D16Unorm lacks depth "
              "attachment; D16UnormS8Uint lacks depth attachment): ErrorFormatNotSupported");
}

TEST(VulkanChoices, MemoryTypeIsTheLowestAllowedWithEveryWantedFlag) {
    using M = vk::MemoryPropertyFlagBits;
    vk::PhysicalDeviceMemoryProperties properties;
    // Each type's index is its bit in the mask of allowed types: type 0 is bit 0x1 and type 3 is
    // bit 0x8.
    const vk::MemoryPropertyFlags types[] = {M::eDeviceLocal, M::eHostVisible, M::eHostVisible | M::eHostCoherent,
                                             M::eHostVisible | M::eHostCoherent | M::eHostCached};
    // The array has a fixed size, and the count says how many of its entries are valid.
    properties.memoryTypeCount = 4;
    for (std::uint32_t i = 0; i < 4; ++i)
        properties.memoryTypes[i] = vk::MemoryType(types[i], i == 3 ? 1 : 0);
    const auto staging = M::eHostVisible | M::eHostCoherent;
    // With all four types allowed, type 1 is passed over because it is not coherent, and type 2 is
    // the first with both flags.
    EXPECT_EQ(VulkanChoices::findMemoryType(properties, staging, 0xF), 2u);
    // Only type 3 is allowed; its additional cached flag does not disqualify it, since the wanted
    // flags are a minimum and not an exact match.
    EXPECT_EQ(VulkanChoices::findMemoryType(properties, staging, 0x8), 3u);
    EXPECT_EQ(VulkanChoices::findMemoryType(properties, M::eDeviceLocal, 0xF), 0u);
    // With no flags wanted the mask alone decides: 0x6 allows types 1 and 2, and the lower is
    // taken.
    EXPECT_EQ(VulkanChoices::findMemoryType(properties, {}, 0x6), 1u);
    // Mask 0x3 allows types 0 and 1, neither of which has both flags. Type 2 would fit but is not
    // allowed for the resource, so the call must fail rather than return it.
    EXPECT_EQ(vulkanFailure([&] { VulkanChoices::findMemoryType(properties, staging, 0x3); },
                            vk::Result::eErrorFormatNotSupported),
              "Device doesnt support memory with flags:{HostVisible | HostCoherent}: ErrorFormatNotSupported");
}

// The order in which flags are combined leaves no trace in the value, so the text follows the bits
// from the lowest up; no flags gives an empty pair of braces.
TEST(VulkanChoices, MemoryFlagsTextListsNamesInBitOrder) {
    using M = vk::MemoryPropertyFlagBits;
    EXPECT_EQ(VulkanChoices::memoryFlagsText({}), "{}");
    EXPECT_EQ(VulkanChoices::memoryFlagsText(M::eHostCoherent | M::eHostVisible), "{HostVisible | HostCoherent}");
    EXPECT_EQ(VulkanChoices::memoryFlagsText(M::eLazilyAllocated | M::eDeviceLocal | M::eHostCached),
              "{DeviceLocal | HostCached | LazilyAllocated}");
}

TEST(VulkanChoices, ReportNames) {
    // Several ids lead to one name, and an id that is not in the function's list gives UNKNOWN
    // instead of failing.
    const std::pair<std::uint32_t, const char*> vendors[] = {
        {0x1002, "AMD"},   {0x1022, "AMD"},   {0x10DE, "Nvidia"},  {0x163C, "Intel"},
        {0x8086, "Intel"}, {0x8087, "Intel"}, {0x13B5, "UNKNOWN"}, {0x10005, "UNKNOWN"},
    };
    for (const auto& [id, name] : vendors)
        EXPECT_EQ(VulkanChoices::vendorName(id), name) << id;

    // The value 7 lies outside the enumeration; a driver's unknown type must still give a
    // printable name.
    const std::pair<Type, const char*> types[] = {
        {Type::eOther, "Other"},
        {Type::eIntegratedGpu, "IntegratedGpu"},
        {Type::eDiscreteGpu, "DiscreteGpu"},
        {Type::eVirtualGpu, "VirtualGpu"},
        {Type::eCpu, "Cpu"},
        {static_cast<Type>(7), "invalid"},
    };
    for (const auto& [type, name] : types)
        EXPECT_EQ(VulkanChoices::deviceTypeName(type), name);

    // Vulkan packs a version as major shifted left by 22, minor by 12, then patch: 4198470 is
    // 4194304 + 4096 + 70, so 1.1.70. The value with major 395 needs more than seven bits for it,
    // so it reads correctly only if all ten top bits are taken as the major number.
    const std::pair<std::uint32_t, const char*> versions[] = {
        {4194365, "1.0.61"}, {1657798656, "395.256.0"}, {4198470, "1.1.70"}, {0, "0.0.0"}};
    for (const auto& [version, text] : versions)
        EXPECT_EQ(VulkanChoices::versionText(version), text) << version;
}

TEST(VKTest, InformationReportHasTheTwelveLines) {
    vk::PhysicalDeviceProperties properties;
    // The report prints ids in decimal, so 0x13B5 appears as 5045.
    properties.vendorID = 0x13B5;
    properties.deviceID = 42;
    properties.deviceType = Type::eIntegratedGpu;
    properties.apiVersion = 4198470;
    properties.driverVersion = 1657798656;
    const std::string name = "Mali-G71";
    // deviceName is a fixed array that starts out zeroed; copying the characters without a
    // terminator is enough because the zeros after them end the string.
    std::copy(name.begin(), name.end(), properties.deviceName.begin());
    EXPECT_EQ(framework::VKTest::informationReport(properties, "[VK] SimpleBallsSceneTest"),
              "Hardware/software information\n"
              "=============================\n"
              "  Vendor:           UNKNOWN (ID: 5045)\n"
              "  Device:           Mali-G71 (ID: 42)\n"
              "  Device type:      IntegratedGpu\n"
              "  API version:      1.1.70\n"
              "  Driver version:   395.256.0\n"
              "\n"
              "Test information\n"
              "================\n"
              "  Name: [VK] SimpleBallsSceneTest\n"
              "\n");
}

// The accepted input is eight bytes, hence two 32-bit words. What follows the first word is
// arbitrary text, so only the length and the leading magic number are being checked, not the
// module's content.
TEST(ShaderModule, AcceptsOnlySpirvWords) {
    const std::string magic("\x03\x02\x23\x07", 4);
    EXPECT_EQ(base::vkx::ShaderModule::spirvWords(magic + "abcd", "x.spv").size(), 2u);
    // The second entry has the right start but is six bytes long, which is not a whole number of
    // words; the third is shader source text passed by mistake.
    const std::string notSpirv[] = {"", magic + "ab", "#version 450\n"};
    for (const auto& bytes : notSpirv) {
        try {
            base::vkx::ShaderModule::spirvWords(bytes, "resources/x.vert.spv");
            ADD_FAILURE() << "accepted " << bytes.size() << " bytes";
        } catch (const std::runtime_error& error) {
            // The error must name the file in quotes, as the bytes alone would not tell which
            // shader failed to load.
            EXPECT_NE(std::string(error.what()).find("'resources/x.vert.spv'"), std::string::npos) << error.what();
        }
    }
}

} // namespace

// The submission waits for the acquire semaphore at the colour-attachment-
// output stage; a pass into the swapchain image whose external dependency
// started at an earlier stage (the implicit one starts at the top of the
// pipe) could transition and write the image before it is free.
TEST(SwapchainPass, WaitsForTheAcquireBeforeItsLayoutTransitionAndColourWrites) {
    // An external source makes the dependency cover work before the render pass, and subpass 0 is
    // where it arrives. The source stage is compared exactly, since it has to meet the stage at
    // which the semaphore is waited for. The destination is tested only for the bits it needs, so
    // further stages or accesses may be added there.
    const vk::SubpassDependency dependency = base::vkx::swapchainAcquireDependency();
    EXPECT_EQ(dependency.srcSubpass, VK_SUBPASS_EXTERNAL);
    EXPECT_EQ(dependency.dstSubpass, 0u);
    EXPECT_EQ(dependency.srcStageMask, vk::PipelineStageFlags(vk::PipelineStageFlagBits::eColorAttachmentOutput));
    EXPECT_TRUE(dependency.dstStageMask & vk::PipelineStageFlagBits::eColorAttachmentOutput);
    EXPECT_TRUE(dependency.dstAccessMask & vk::AccessFlagBits::eColorAttachmentWrite);
}
