/*
 * Times frames on the GPU with two timestamp queries per slot; slot 3, for example, owns queries 6
 * and 7. The caller picks a command buffer with use, records begin and end into it, submits it,
 * and reads the result once the slot counts as finished.
 */
#include "base/vkx/TimestampQueries.h"

#include <array>
#include <utility>

#include "base/vkx/Own.h"
#include "base/vkx/VulkanChoices.h"

namespace base::vkx {

TimestampQueries::TimestampQueries(vk::Device device, std::uint32_t slots, std::uint32_t validBits,
                                   float nanosecondsPerTick, SubmissionFinished submissionFinished)
    : device(device),
      slots(slots),
      validBits(validBits),
      nanosecondsPerTick(nanosecondsPerTick),
      submissionFinished(std::move(submissionFinished)) {
    pool = own(device, device.createQueryPool(vk::QueryPoolCreateInfo({}, vk::QueryType::eTimestamp, 2 * slots)));
}

void TimestampQueries::begin(std::size_t slot) {
    const auto first = static_cast<std::uint32_t>(2 * slot);
    // A query must be reset before it is written again, and Vulkan allows the reset only outside a
    // render pass, so begin has to come before the pass.
    current.resetQueryPool(*pool, first, 2);
    current.writeTimestamp(vk::PipelineStageFlagBits::eTopOfPipe, *pool, first);
}

void TimestampQueries::end(std::size_t slot) {
    current.writeTimestamp(vk::PipelineStageFlagBits::eBottomOfPipe, *pool, static_cast<std::uint32_t>(2 * slot + 1));
}

std::optional<double> TimestampQueries::result(std::size_t slot) {
    std::array<std::uint64_t, 2> ticks{};
    // Without the wait flag: a frame still in flight answers "not ready".
    const vk::Result answer =
        device.getQueryPoolResults(*pool, static_cast<std::uint32_t>(2 * slot), 2, sizeof ticks, ticks.data(),
                                   sizeof(std::uint64_t), vk::QueryResultFlagBits::e64);
    if (answer == vk::Result::eNotReady)
        return std::nullopt;
    if (answer != vk::Result::eSuccess)
        fail(answer, "vk::Device::getQueryPoolResults");
    return seconds(ticks[0], ticks[1], validBits, nanosecondsPerTick);
}

double TimestampQueries::seconds(std::uint64_t start, std::uint64_t end, std::uint32_t validBits,
                                 float nanosecondsPerTick) {
    // The mask undoes a counter wrap: with 8 valid bits, start 250 and end 4 give 10 ticks.
    // Shifting by 64 is undefined, hence the separate case for full-width counters.
    const std::uint64_t mask = validBits >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << validBits) - 1;
    return double((end - start) & mask) * double(nanosecondsPerTick) * 1e-9;
}

} // namespace base::vkx
