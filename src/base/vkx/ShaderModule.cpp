#include "base/vkx/ShaderModule.h"

#include <cassert>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "base/File.h"

namespace base::vkx {

ShaderModule::ShaderModule(vk::Device device) : device(device) {}

ShaderModule::~ShaderModule() {
    destroy();
}

ShaderModule::ShaderModule(ShaderModule&& other) noexcept
    : device(std::exchange(other.device, nullptr)), _handle(std::exchange(other._handle, nullptr)) {}

ShaderModule& ShaderModule::operator=(ShaderModule&& other) noexcept {
    if (this != &other) {
        destroy();
        std::swap(device, other.device);
        std::swap(_handle, other._handle);
    }
    return *this;
}

std::vector<std::uint32_t> ShaderModule::spirvWords(const std::string& bytes, const std::string& path) {
    constexpr std::uint32_t magicNumber = 0x07230203;
    if (bytes.size() < 4 || bytes.size() % 4 != 0)
        throw std::runtime_error("base::vkx::ShaderModule > Not a SPIR-V file (size " +
                                 std::to_string(bytes.size()) + " bytes, not a multiple of 4): '" + path + "'");
    // A word vector also gives the driver the 4-byte alignment it needs.
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    if (words[0] != magicNumber)
        throw std::runtime_error("base::vkx::ShaderModule > Not a SPIR-V file (no magic number): '" + path + "'");
    return words;
}

void ShaderModule::load(const std::string& path) {
    assert(!_handle);
    const auto words = spirvWords(File::readBinary(path), path);
    _handle = device.createShaderModule(vk::ShaderModuleCreateInfo({}, words.size() * 4, words.data()));
}

void ShaderModule::destroy() {
    if (!_handle)
        return;
    device.destroyShaderModule(_handle);
    device = nullptr;
    _handle = nullptr;
}

} // namespace base::vkx
