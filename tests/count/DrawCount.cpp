// Preloaded into the program by the end-to-end tests: counts the draw calls
// that reach the driver, frame by frame, from outside the program's own
// counting, and writes them to $APIDUEL_DRAW_COUNT_FILE when the program
// exits, one line per frame.
//
// OpenGL: a frame begins with its glClear; its glDrawArrays calls count.
// Vulkan: a frame's vkCmdDraw calls (on any thread, the recording workers'
// too) are counted until the vkQueueSubmit that submits them; a submission
// without draws (an upload) gives a line of 0.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <GL/gl.h>
#include <dlfcn.h>
#include <vulkan/vulkan.h>

namespace {

struct Counts {
    std::atomic<std::uint64_t> current{0};
    bool begun = false;
    // Frames end on the thread that clears or submits: the main thread.
    std::vector<std::uint64_t> frames;

    void endFrame() { frames.push_back(current.exchange(0)); }

    ~Counts() {
        const char* path = std::getenv("APIDUEL_DRAW_COUNT_FILE");
        // Only the process that drew writes: the preload also reaches the
        // programs it starts (the sanitizers' symbolizer, at the program's
        // exit), which would otherwise leave an empty file in its place.
        if (!path || (frames.empty() && !begun))
            return;
        // An OpenGL frame ends at the exit: the last glClear began it.
        if (begun)
            endFrame();
        if (FILE* file = std::fopen(path, "w")) {
            for (const auto count : frames)
                std::fprintf(file, "%llu\n", static_cast<unsigned long long>(count));
            std::fclose(file);
        }
    }
};

Counts counts;

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

void glClear(GLbitfield mask) {
    static const auto real = next<void (*)(GLbitfield)>("glClear");
    if (counts.begun)
        counts.endFrame();
    counts.begun = true;
    counts.current = 0;
    real(mask);
}

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    static const auto real = next<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    ++counts.current;
    real(mode, first, count);
}

VKAPI_ATTR void VKAPI_CALL vkCmdDraw(VkCommandBuffer commandBuffer, uint32_t vertexCount, uint32_t instanceCount,
                                     uint32_t firstVertex, uint32_t firstInstance) {
    static const auto real = next<PFN_vkCmdDraw>("vkCmdDraw");
    ++counts.current;
    real(commandBuffer, vertexCount, instanceCount, firstVertex, firstInstance);
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueueSubmit(VkQueue queue, uint32_t submitCount, const VkSubmitInfo* submits,
                                             VkFence fence) {
    static const auto real = next<PFN_vkQueueSubmit>("vkQueueSubmit");
    counts.endFrame();
    return real(queue, submitCount, submits, fence);
}

} // extern "C"
