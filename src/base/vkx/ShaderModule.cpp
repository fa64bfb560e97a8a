/*
 * Turns a SPIR-V file into a Vulkan shader module and owns the result. Loading reads the bytes,
 * packs them into words, checks their structure and validity, and creates the module last, so a
 * rejected file throws before the driver sees it. The handle alone tells whether there is
 * something to destroy.
 */
#include "base/vkx/ShaderModule.h"

#include <cassert>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <spirv-tools/libspirv.hpp>

#include "base/core/File.h"

namespace base::vkx {

ShaderModule::ShaderModule(vk::Device device) : device(device) {}

ShaderModule::~ShaderModule() { destroy(); }

// Nulling the source's handle keeps its destructor from destroying the module a second time.
ShaderModule::ShaderModule(ShaderModule&& other) noexcept
    : device(std::exchange(other.device, nullptr)),
      _handle(std::exchange(other._handle, nullptr)) {}

ShaderModule& ShaderModule::operator=(ShaderModule&& other) noexcept {
    // Assigning a module to itself would otherwise destroy it.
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
        throw std::runtime_error("base::vkx::ShaderModule > Not a SPIR-V file (size " + std::to_string(bytes.size()) +
                                 " bytes, not a multiple of 4): '" + path + "'");
    // A word vector also gives the driver the 4-byte alignment it needs.
    std::vector<std::uint32_t> words(bytes.size() / 4);
    // Copied in the host's byte order, so a file of the other byte order fails the magic number
    // test below.
    std::memcpy(words.data(), bytes.data(), bytes.size());
    if (words[0] != magicNumber)
        throw std::runtime_error("base::vkx::ShaderModule > Not a SPIR-V file (no magic number): '" + path + "'");
    return words;
}

namespace {

[[noreturn]] void reject(const std::string& reason, const std::string& path) {
    throw std::runtime_error("base::vkx::ShaderModule > " + reason + ": '" + path + "'");
}

} // namespace

void ShaderModule::validate(const std::vector<std::uint32_t>& words, const std::string& path) {
    // Magic number, version, generator, id bound, schema.
    constexpr std::size_t headerWords = 5;
    if (words.size() < headerWords)
        reject("Not a SPIR-V file (header cut off at " + std::to_string(words.size()) + " words)", path);
    const std::uint32_t version = words[1];
    // The outer bytes must be zero and the major version 1: 0x00010300 (version 1.3) passes,
    // 0x00020000 does not.
    if ((version & 0xff0000ffu) != 0 || (version >> 16) != 1)
        reject("Not a SPIR-V file (version word " + std::to_string(version) + ")", path);
    if (words[3] == 0)
        reject("Not a SPIR-V file (id bound 0)", path);
    // An instruction's first word holds its length in words in the upper 16 bits: 0x00020011 at
    // word 5 has length 2, so the next one starts at word 7. A length of 0 would never advance the
    // loop.
    for (std::size_t at = headerWords; at < words.size();) {
        const std::size_t wordCount = words[at] >> 16;
        if (wordCount == 0)
            reject("Not a SPIR-V file (instruction at word " + std::to_string(at) + " has no words)", path);
        // The position is below the size here, so the subtraction cannot wrap; the last
        // instruction may end exactly with the file.
        if (wordCount > words.size() - at)
            reject("Not a SPIR-V file (instruction at word " + std::to_string(at) + " runs past the end)", path);
        at += wordCount;
    }

    std::string firstError;
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
    tools.SetMessageConsumer(
        [&firstError](spv_message_level_t level, const char*, const spv_position_t&, const char* message) {
            if (firstError.empty() && level <= SPV_MSG_ERROR)
                firstError = message;
        });
    if (tools.Validate(words.data(), words.size()))
        return;
    // One line: the validator breaks some of its messages.
    std::replace(firstError.begin(), firstError.end(), '\n', ' ');
    reject("Invalid SPIR-V for Vulkan 1.0 (" + (firstError.empty() ? "no reason given" : firstError) + ")", path);
}

void ShaderModule::load(const std::string& path) {
    assert(!_handle);
    const auto words = spirvWords(File::readBinary(path), path);
    validate(words, path);
    _handle = device.createShaderModule(vk::ShaderModuleCreateInfo({}, words.size() * 4, words.data()));
}

// Clears the device too, so after destroying a module this object can load again only once another
// has been assigned to it. Repeated calls do nothing.
void ShaderModule::destroy() {
    if (!_handle)
        return;
    device.destroyShaderModule(_handle);
    device = nullptr;
    _handle = nullptr;
}

} // namespace base::vkx
