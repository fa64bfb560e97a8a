// The floor for apiduel's Vulkan frame: a frame loop written straight against
// the Vulkan C functions that records the same commands per frame as one of
// the scenes (the same render passes with their clears, pipelines, push
// constants, buffers and draws, in the same order, from the same number of
// threads) and does nothing else: no scene update, no timing, no checks
// beyond the frame's fence. Its set-up is the program's own (window,
// swapchain, passes, pipelines, buffers), so that both draw into the same
// objects; on the Vulkan that draws nothing (tests/nodraw) what remains of
// a frame is the loader's dispatch, the driver's render passes and
// presentation, and what the loop itself costs.
//
//   apiduel_bare_loop -t NUMBER [-m] [-time SECONDS]
//
// Runs from the build directory (the scenes read their resources from
// there) for SECONDS (5), leaves the first second out and prints one line:
// "mean_ms <mean frame time> cpu_ms <process CPU time per frame> frames
// <frames measured> draws_per_frame <draws>".
// scripts/bare_pairs.py times it side by side with apiduel.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>
#include <time.h>
#include <vulkan/vulkan.h>

#include "base/core/WorkSplit.h"
#include "tests/test_vk/MultithreadedBallsSceneTest.h"
#include "tests/test_vk/MultithreadedShadowMappingSceneTest.h"
#include "tests/test_vk/MultithreadedTerrainSceneTest.h"
#include "tests/test_vk/ShadowMappingSceneTest.h"
#include "tests/test_vk/SimpleBallsSceneTest.h"
#include "tests/test_vk/TerrainSceneTest.h"

namespace {

using Clock = std::chrono::steady_clock;

void check(VkResult result, const char* call) {
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
        std::fprintf(stderr, "%s: VkResult %d\n", call, static_cast<int>(result));
        std::exit(1);
    }
}

// One render pass of a frame: where it draws, what it clears to, and what
// its commands are, recorded into a command buffer already in the pass.
struct Pass {
    VkRenderPass renderPass;
    std::vector<VkFramebuffer> framebuffers; // per image
    VkExtent2D extent;
    std::vector<VkClearValue> clears;
    // Records the commands of workers' share `part` of `parts` (the whole
    // pass for 1 part).
    std::function<void(VkCommandBuffer, std::uint32_t part, std::uint32_t parts)> record;
    // A barrier after the pass (the shadow map's move to shader reads).
    std::function<void(VkCommandBuffer)> after;
};

// Workers that stay for the whole run and record their part of every pass
// into secondaries of their own when the main thread hands them a frame.
class Recorders {
public:
    Recorders(VkDevice device, std::uint32_t family, std::uint32_t workers, std::uint32_t images, std::size_t passes)
        : device(device),
          images(images),
          pools(workers),
          secondaries(workers) {
        for (std::uint32_t w = 0; w < workers; ++w) {
            const VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr,
                                                   VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, family};
            check(vkCreateCommandPool(device, &poolInfo, nullptr, &pools[w]), "vkCreateCommandPool");
            secondaries[w].resize(passes * images);
            const VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr,
                                                       pools[w], VK_COMMAND_BUFFER_LEVEL_SECONDARY,
                                                       static_cast<std::uint32_t>(passes * images)};
            check(vkAllocateCommandBuffers(device, &allocate, secondaries[w].data()), "vkAllocateCommandBuffers");
        }
        for (std::uint32_t w = 0; w < workers; ++w)
            threads.emplace_back([this, w] { work(w); });
    }

    ~Recorders() {
        {
            const std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        start.notify_all();
        for (auto& thread : threads)
            thread.join();
        for (auto pool : pools)
            vkDestroyCommandPool(device, pool, nullptr);
    }

    // Every worker records its part of every pass for the image; returns
    // once all are done.
    void record(const std::vector<Pass>& framePasses, std::uint32_t framebufferImage) {
        {
            const std::lock_guard<std::mutex> guard(lock);
            passes = &framePasses;
            image = framebufferImage;
            pending = static_cast<std::uint32_t>(threads.size());
            ++generation;
        }
        start.notify_all();
        std::unique_lock<std::mutex> guard(lock);
        done.wait(guard, [this] { return pending == 0; });
    }

    // Worker w's secondary of pass p for the image.
    VkCommandBuffer secondary(std::uint32_t w, std::size_t p, std::uint32_t forImage) const {
        return secondaries[w][p * images + forImage];
    }
    std::uint32_t workers() const { return static_cast<std::uint32_t>(threads.size()); }

private:
    void work(std::uint32_t w) {
        std::uint64_t seen = 0;
        for (;;) {
            const std::vector<Pass>* framePasses;
            std::uint32_t forImage;
            {
                std::unique_lock<std::mutex> guard(lock);
                start.wait(guard, [&] { return stopping || generation != seen; });
                if (stopping)
                    return;
                seen = generation;
                framePasses = passes;
                forImage = image;
            }
            for (std::size_t p = 0; p < framePasses->size(); ++p) {
                const Pass& pass = (*framePasses)[p];
                const VkCommandBuffer buffer = secondary(w, p, forImage);
                const VkCommandBufferInheritanceInfo inheritance{VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO,
                                                                 nullptr,
                                                                 pass.renderPass,
                                                                 0,
                                                                 pass.framebuffers[forImage],
                                                                 VK_FALSE,
                                                                 0,
                                                                 0};
                const VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                                     VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT |
                                                         VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT,
                                                     &inheritance};
                vkResetCommandBuffer(buffer, 0);
                vkBeginCommandBuffer(buffer, &begin);
                pass.record(buffer, w, workers());
                vkEndCommandBuffer(buffer);
            }
            {
                const std::lock_guard<std::mutex> guard(lock);
                --pending;
            }
            done.notify_one();
        }
    }

    VkDevice device;
    std::uint32_t images;
    std::vector<VkCommandPool> pools;
    std::vector<std::vector<VkCommandBuffer>> secondaries; // [worker][pass * images + image]
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable start;
    std::condition_variable done;
    const std::vector<Pass>* passes = nullptr;
    std::uint32_t image = 0;
    std::uint32_t pending = 0;
    std::uint64_t generation = 0;
    bool stopping = false;
};

struct Result {
    double meanMs = 0.0;
    double cpuMs = 0.0; // the process's CPU time per frame, every thread's
    std::uint64_t frames = 0;
};

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The frame loop: acquire, wait for the slot's fence, record the passes
// (inline, or by the workers into secondaries), submit, present, read the
// window's events.
Result runFrames(const base::vkx::Application& application, const std::vector<Pass>& passes, std::uint32_t workers,
                 double seconds) {
    const VkDevice device = *application._device;
    const VkQueue queue = application._queue.handle;
    const VkSwapchainKHR swapchain = *application._window._swapchain;
    std::uint32_t images = 0;
    check(vkGetSwapchainImagesKHR(device, swapchain, &images, nullptr), "vkGetSwapchainImagesKHR");

    VkCommandPool pool;
    const VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr,
                                           VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                           application._queue.familyIndex};
    check(vkCreateCommandPool(device, &poolInfo, nullptr, &pool), "vkCreateCommandPool");
    std::vector<VkCommandBuffer> primaries(images);
    const VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, pool,
                                               VK_COMMAND_BUFFER_LEVEL_PRIMARY, images};
    check(vkAllocateCommandBuffers(device, &allocate, primaries.data()), "vkAllocateCommandBuffers");
    std::vector<VkFence> fences(images);
    std::vector<VkSemaphore> acquired(images), rendered(images);
    for (std::uint32_t i = 0; i < images; ++i) {
        const VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT};
        const VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
        check(vkCreateFence(device, &fenceInfo, nullptr, &fences[i]), "vkCreateFence");
        check(vkCreateSemaphore(device, &semaphoreInfo, nullptr, &acquired[i]), "vkCreateSemaphore");
        check(vkCreateSemaphore(device, &semaphoreInfo, nullptr, &rendered[i]), "vkCreateSemaphore");
    }
    std::unique_ptr<Recorders> recorders;
    if (workers > 0)
        recorders = std::make_unique<Recorders>(device, application._queue.familyIndex, workers, images, passes.size());
    std::vector<VkCommandBuffer> executed(workers);

    const auto begin = Clock::now();
    const auto warmedUp = begin + std::chrono::seconds(1);
    const auto end = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Clock::time_point measuredFrom{};
    double cpuFrom = 0.0;
    Result result;
    for (std::uint32_t slot = 0;; slot = (slot + 1) % images) {
        const auto now = Clock::now();
        if (now >= end)
            break;
        if (now >= warmedUp && measuredFrom == Clock::time_point{}) {
            measuredFrom = now;
            cpuFrom = processCpuSeconds();
        }
        check(vkWaitForFences(device, 1, &fences[slot], VK_TRUE, UINT64_MAX), "vkWaitForFences");
        check(vkResetFences(device, 1, &fences[slot]), "vkResetFences");
        std::uint32_t image = 0;
        check(vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, acquired[slot], VK_NULL_HANDLE, &image),
              "vkAcquireNextImageKHR");
        const VkCommandBuffer primary = primaries[slot];
        vkResetCommandBuffer(primary, 0);
        const VkCommandBufferBeginInfo beginInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                                 VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
        vkBeginCommandBuffer(primary, &beginInfo);
        if (recorders)
            recorders->record(passes, image);
        for (std::size_t p = 0; p < passes.size(); ++p) {
            const Pass& pass = passes[p];
            const VkRenderPassBeginInfo passBegin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
                                                  nullptr,
                                                  pass.renderPass,
                                                  pass.framebuffers[image],
                                                  {{0, 0}, pass.extent},
                                                  static_cast<std::uint32_t>(pass.clears.size()),
                                                  pass.clears.data()};
            vkCmdBeginRenderPass(primary, &passBegin,
                                 recorders ? VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS
                                           : VK_SUBPASS_CONTENTS_INLINE);
            if (recorders) {
                for (std::uint32_t w = 0; w < workers; ++w)
                    executed[w] = recorders->secondary(w, p, image);
                vkCmdExecuteCommands(primary, workers, executed.data());
            } else {
                pass.record(primary, 0, 1);
            }
            vkCmdEndRenderPass(primary);
            if (pass.after)
                pass.after(primary);
        }
        vkEndCommandBuffer(primary);
        const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        const VkSubmitInfo submit{
            VK_STRUCTURE_TYPE_SUBMIT_INFO, nullptr, 1, &acquired[slot], &waitStage, 1, &primary, 1, &rendered[slot]};
        check(vkQueueSubmit(queue, 1, &submit, fences[slot]), "vkQueueSubmit");
        const VkPresentInfoKHR present{
            VK_STRUCTURE_TYPE_PRESENT_INFO_KHR, nullptr, 1, &rendered[slot], 1, &swapchain, &image, nullptr};
        check(vkQueuePresentKHR(queue, &present), "vkQueuePresentKHR");
        glfwPollEvents();
        if (measuredFrom != Clock::time_point{})
            ++result.frames;
    }
    const double measured = std::chrono::duration<double>(Clock::now() - measuredFrom).count();
    result.meanMs = result.frames ? measured * 1000.0 / double(result.frames) : 0.0;
    result.cpuMs = result.frames ? (processCpuSeconds() - cpuFrom) * 1000.0 / double(result.frames) : 0.0;
    vkDeviceWaitIdle(device);
    recorders.reset();
    for (std::uint32_t i = 0; i < images; ++i) {
        vkDestroyFence(device, fences[i], nullptr);
        vkDestroySemaphore(device, acquired[i], nullptr);
        vkDestroySemaphore(device, rendered[i], nullptr);
    }
    vkDestroyCommandPool(device, pool, nullptr);
    return result;
}

// The part [first, last) of count items that worker `part` of `parts` records.
std::pair<std::uint32_t, std::uint32_t> share(std::uint32_t count, std::uint32_t part, std::uint32_t parts) {
    const std::uint32_t each = count / parts;
    const std::uint32_t first = part * each;
    return {first, part + 1 == parts ? count : first + each};
}

std::vector<VkFramebuffer> framebuffers(const base::vkx::PassResources& pass) {
    std::vector<VkFramebuffer> handles;
    for (const auto& framebuffer : pass.framebuffers)
        handles.push_back(*framebuffer);
    return handles;
}

VkClearValue colour(float r, float g, float b) {
    VkClearValue value{};
    value.color = {{r, g, b, 1.0f}};
    return value;
}

VkClearValue depthOne() {
    VkClearValue value{};
    value.depthStencil = {1.0f, 0};
    return value;
}

// The balls: the pipeline, the sphere's buffer, then per ball its position
// and colour as push constants and one draw.
template <typename Test>
class Balls : public Test {
public:
    Balls() : Test(true, 0.0f, 1) {}

    std::vector<Pass> framePasses() const {
        const auto& pass = this->pass;
        Pass frame{*pass.renderPass, framebuffers(pass), this->extent(), {colour(0, 0, 0)}, {}, {}};
        const VkPipeline pipeline = *pass.pipeline;
        const VkPipelineLayout layout = *pass.pipelineLayout;
        const VkBuffer mesh = *this->vertexBuffer.buffer;
        const auto vertices = static_cast<std::uint32_t>(this->sphereVertices.size());
        const tests::Ball* balls = this->balls.data();
        const auto count = static_cast<std::uint32_t>(this->balls.size());
        frame.record = [=](VkCommandBuffer buffer, std::uint32_t part, std::uint32_t parts) {
            vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            const VkDeviceSize offset = 0;
            vkCmdBindVertexBuffers(buffer, 0, 1, &mesh, &offset);
            const auto [first, last] = share(count, part, parts);
            for (std::uint32_t i = first; i < last; ++i) {
                vkCmdPushConstants(buffer, layout, VK_SHADER_STAGE_VERTEX_BIT, 0, 16, &balls[i].position);
                vkCmdPushConstants(buffer, layout, VK_SHADER_STAGE_FRAGMENT_BIT, 16, 16, &balls[i].color);
                vkCmdDraw(buffer, vertices, 1, 0, 0);
            }
        };
        return {frame};
    }
    std::uint32_t draws() const { return static_cast<std::uint32_t>(this->balls.size()); }
};

// The terrain: the pipeline, its two buffers and the camera's matrix, then
// one indexed draw per range of the walk. The walks along the observer's
// orbit are made before the loop, one list per frame of a lap at 60 frames
// a second, and the frames go through them in turn.
template <typename Test>
class Terrain : public Test {
public:
    Terrain() : Test(true, 0.0f) {
        const double lap = 2.0 * 3.14159265358979 / tests::BaseTerrainSceneTest::orbitRate;
        const auto whole = terrain.leafCount(tests::TerrainQuadtree::root);
        for (double t = 0.0; t < lap; t += 1.0 / 60.0) {
            this->updateObserver(t);
            std::vector<std::int32_t> offsets(whole);
            offsets.resize(terrain.selectRanges(this->observer, offsets.data()));
            walks.push_back(std::move(offsets));
        }
    }

    std::vector<Pass> framePasses() const {
        const auto& pass = this->pass;
        Pass frame{*pass.renderPass, framebuffers(pass), this->extent(), {colour(0, 0, 0)}, {}, {}};
        const VkPipeline pipeline = *pass.pipeline;
        const VkPipelineLayout layout = *pass.pipelineLayout;
        const VkBuffer vertices = *this->vertexBuffer.buffer;
        const VkBuffer indices = *this->indexBuffer.buffer;
        const glm::mat4 matrix = tests::clipMatrix * this->mvp();
        const auto* lists = &walks;
        auto* next = &frameNumber;
        frame.record = [=](VkCommandBuffer buffer, std::uint32_t part, std::uint32_t parts) {
            const auto& offsets = (*lists)[*next % lists->size()];
            vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            const VkDeviceSize offset = 0;
            vkCmdBindVertexBuffers(buffer, 0, 1, &vertices, &offset);
            vkCmdBindIndexBuffer(buffer, indices, 0, VK_INDEX_TYPE_UINT32);
            vkCmdPushConstants(buffer, layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof matrix, &matrix);
            const auto [first, last] = share(static_cast<std::uint32_t>(offsets.size()), part, parts);
            for (std::uint32_t range = first; range < last; ++range)
                vkCmdDrawIndexed(buffer, tests::TerrainQuadtree::indicesPerNode, 1,
                                 static_cast<std::uint32_t>(offsets[range]) / 4, 0, 0);
        };
        // The list moves on once a frame, after the pass.
        frame.after = [next](VkCommandBuffer) { ++*next; };
        return {frame};
    }
    std::uint32_t draws() const {
        std::size_t all = 0;
        for (const auto& walk : walks)
            all += walk.size();
        return static_cast<std::uint32_t>(all / walks.size());
    }

private:
    using Test::terrain;
    std::vector<std::vector<std::int32_t>> walks;
    mutable std::uint64_t frameNumber = 0;
};

// The shadow scene: the shadow pass (per object its light matrix, its
// buffer, a draw), the shadow map's barrier, the scene pass (its descriptor
// set, then per object its two matrices, its buffer, a draw).
template <typename Test>
class Shadow : public Test {
public:
    Shadow() : Test(true, 0.0f) {}

    std::vector<Pass> framePasses() const {
        const auto& shadow = this->passes.shadowPass;
        const auto& scene = this->passes.scenePass;
        const auto* objects = &this->objectBuffers;
        const auto frame = this->frameMatrices();
        Pass shadowPass{
            *shadow.renderPass, framebuffers(shadow), {4096, 4096}, {depthOne()}, {}, [this](VkCommandBuffer buffer) {
                this->passes.recordShadowMapBarrier(buffer);
            }};
        const VkPipeline shadowPipeline = *shadow.pipeline;
        const VkPipelineLayout shadowLayout = *shadow.pipelineLayout;
        shadowPass.record = [=](VkCommandBuffer buffer, std::uint32_t part, std::uint32_t parts) {
            vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, shadowPipeline);
            const auto [first, last] = share(static_cast<std::uint32_t>(objects->size()), part, parts);
            for (std::uint32_t k = first; k < last; ++k) {
                const auto& object = (*objects)[k];
                vkCmdPushConstants(buffer, shadowLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, 64, &object.lightClip);
                const VkBuffer vertices = *object.vertexBuffer.buffer;
                const VkDeviceSize offset = 0;
                vkCmdBindVertexBuffers(buffer, 0, 1, &vertices, &offset);
                vkCmdDraw(buffer, object.vertexCount, 1, 0, 0);
            }
        };
        Pass scenePass{
            *scene.renderPass, framebuffers(scene), this->extent(), {colour(0.1f, 0.1f, 0.1f), depthOne()}, {}, {}};
        const VkPipeline scenePipeline = *scene.pipeline;
        const VkPipelineLayout sceneLayout = *scene.pipelineLayout;
        const VkDescriptorSet set = scene.descriptorSet;
        std::vector<glm::mat4> matrices;
        for (const auto& object : this->objectBuffers) {
            matrices.push_back(frame.cameraClip * object.model);
            matrices.push_back(object.shadowMap);
        }
        scenePass.record = [=](VkCommandBuffer buffer, std::uint32_t part, std::uint32_t parts) {
            vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, scenePipeline);
            vkCmdBindDescriptorSets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, sceneLayout, 0, 1, &set, 0, nullptr);
            const auto [first, last] = share(static_cast<std::uint32_t>(objects->size()), part, parts);
            for (std::uint32_t k = first; k < last; ++k) {
                const auto& object = (*objects)[k];
                vkCmdPushConstants(buffer, sceneLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, 128, &matrices[2 * k]);
                const VkBuffer vertices = *object.vertexBuffer.buffer;
                const VkDeviceSize offset = 0;
                vkCmdBindVertexBuffers(buffer, 0, 1, &vertices, &offset);
                vkCmdDraw(buffer, object.vertexCount, 1, 0, 0);
            }
        };
        return {shadowPass, scenePass};
    }
    std::uint32_t draws() const { return static_cast<std::uint32_t>(2 * this->objectBuffers.size()); }
};

template <typename Scene>
int run(std::uint32_t workers, double seconds) {
    Scene scene;
    scene.setUp();
    const auto result = runFrames(scene, scene.framePasses(), workers, seconds);
    std::printf("mean_ms %.4f cpu_ms %.4f frames %llu draws_per_frame %u\n", result.meanMs, result.cpuMs,
                static_cast<unsigned long long>(result.frames), scene.draws());
    scene.tearDown();
    return result.frames ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    int number = 0;
    bool multithreaded = false;
    double seconds = 5.0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-t" && i + 1 < argc)
            number = std::atoi(argv[++i]);
        else if (argument == "-m")
            multithreaded = true;
        else if (argument == "-time" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else
            number = 0, i = argc;
    }
    if (number < 1 || number > 3 || seconds <= 1.0) {
        std::fputs("usage: apiduel_bare_loop -t 1|2|3 [-m] [-time SECONDS above 1]\n", stderr);
        return 2;
    }
    try {
        using namespace tests::test_vk;
        // As many workers as the scene's multithreaded test records with.
        const std::uint32_t workers = base::WorkSplit::hardwareWorkerCount();
        switch (number * 2 + multithreaded) {
        case 2: return run<Balls<SimpleBallsSceneTest>>(0, seconds);
        case 3: return run<Balls<MultithreadedBallsSceneTest>>(workers, seconds);
        case 4: return run<Terrain<TerrainSceneTest>>(0, seconds);
        case 5: return run<Terrain<MultithreadedTerrainSceneTest>>(4, seconds);
        case 6: return run<Shadow<ShadowMappingSceneTest>>(0, seconds);
        default: return run<Shadow<MultithreadedShadowMappingSceneTest>>(workers, seconds);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "apiduel_bare_loop: %s\n", error.what());
        return 1;
    }
}
