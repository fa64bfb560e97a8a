#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.hpp>

namespace base::vkx {

// One VkShaderModule made from a SPIR-V file; empty or loaded, movable.
class ShaderModule {
public:
    ShaderModule() = default;
    explicit ShaderModule(vk::Device device);
    ~ShaderModule();

    ShaderModule(const ShaderModule&) = delete;
    ShaderModule& operator=(const ShaderModule&) = delete;
    ShaderModule(ShaderModule&& other) noexcept;
    // Destroys this module first, then takes the other's; the other ends empty.
    ShaderModule& operator=(ShaderModule&& other) noexcept;

    void load(const std::string& path);
    void destroy();

    vk::ShaderModule handle() const { return _handle; }

    // The file's bytes as SPIR-V words; a file whose size is no multiple of
    // four or that lacks the magic number is rejected with its path.
    static std::vector<std::uint32_t> spirvWords(const std::string& bytes, const std::string& path);

    // Throws std::runtime_error naming the file unless the words are a module
    // that Vulkan 1.0 accepts: a whole header and instructions that end with
    // the file (checked here first), then SPIRV-Tools' validator. A malformed
    // module is undefined behaviour in vkCreateShaderModule and crashes drivers.
    static void validate(const std::vector<std::uint32_t>& words, const std::string& path);

private:
    vk::Device device;
    vk::ShaderModule _handle;
};

} // namespace base::vkx
