// The bookkeeping of the device's frame timings, with fake queries whose
// results the test makes arrive when it wants.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/vkx/TimestampQueries.h"
#include "framework/DeviceTiming.h"
#include "base/core/FrameRecord.h"
#include "framework/ResultFiles.h"

using framework::DeviceTiming;

namespace {

// Allocations made by this thread while counting is on: the global
// operator new of this test program counts them.
thread_local bool countingAllocations = false;
thread_local std::size_t allocationsCounted = 0;

void* allocate(std::size_t size) {
    if (countingAllocations)
        ++allocationsCounted;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

} // namespace

// The sanitizers bring their own operator new and delete (and match every
// form against its partner), so under them nothing is counted and the test
// of the count is skipped; the normal build runs it.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define APIDUEL_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define APIDUEL_SANITIZED_ALLOCATOR 1
#endif

#ifndef APIDUEL_SANITIZED_ALLOCATOR
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#endif

namespace {

// Queries as Vulkan keeps them: a slot is reset by the frame's own command
// buffer, so until the device has run it the slot still answers with the
// result of the frame before. Begin and end are logged.
class FakeQueries : public base::DeviceTimingSource {
public:
    explicit FakeQueries(std::size_t slots) : slots(slots) {}
    std::size_t slotCount() const override { return slots; }
    void begin(std::size_t slot) override {
        if (logging)
            log += "b" + std::to_string(slot) + " ";
        done.erase(slot);
    }
    void end(std::size_t slot) override {
        if (logging)
            log += "e" + std::to_string(slot) + " ";
    }
    bool finished(std::size_t slot) override { return done.count(slot) != 0; }
    std::optional<double> result(std::size_t slot) override {
        const auto found = ready.find(slot);
        if (found == ready.end())
            return std::nullopt;
        return found->second;
    }

    std::size_t slots;
    std::map<std::size_t, double> ready; // slot -> seconds, kept until the slot's next frame has run
    std::set<std::size_t> done;          // slots whose latest frame the device has finished
    std::string log;
    bool logging = true;
};

// Runs frames through the timing as a frame loop does, with the record of a
// real run: frame f uses slot f % slots; deviceDone says, before frame f,
// which frames' results the device has finished.
struct Loop {
    FakeQueries queries;
    DeviceTiming timing{queries};
    base::FrameRecord record;
    std::map<std::size_t, std::size_t> slotOfFrame;
    std::vector<DeviceTiming::Arrival> arrived;
    std::size_t allocations = 0; // by the timing, in every frame so far

    explicit Loop(std::size_t slots) : queries(slots) {
        record.start(0.0, 0.0, false);
        arrived.reserve(timing.slots());
    }

    void frame(std::size_t index) {
        const std::size_t slot = index % queries.slots;
        countingAllocations = true;
        allocationsCounted = 0;
        timing.beginFrame(index, slot, arrived);
        for (const auto& [earlier, seconds] : arrived)
            record.setDeviceTime(earlier, seconds);
        timing.endFrame();
        countingAllocations = false;
        allocations += allocationsCounted;
        slotOfFrame[index] = slot;
        record.add(0.1 * double(index + 1), 0.0, 0.1, 1, {}, [] { return 0.0; });
    }
    // The device finishes a frame: its result becomes readable (1 ms per frame index + 1).
    void deviceFinishes(std::size_t index) {
        queries.ready[slotOfFrame[index]] = 0.001 * double(index + 1);
        queries.done.insert(slotOfFrame[index]);
    }

    std::vector<std::optional<double>> deviceTimes() const {
        std::vector<std::optional<double>> times;
        for (const auto& sample : record.frames())
            times.push_back(sample.deviceSeconds);
        return times;
    }
};

TEST(DeviceTiming, ResultsArriveLateAndGoToTheirOwnFrames) {
    Loop loop(4);
    // The device is two frames behind the main thread.
    for (std::size_t f = 0; f < 8; ++f) {
        if (f >= 2)
            loop.deviceFinishes(f - 2);
        loop.frame(f);
    }
    // Frame f's result is read at frame f + 2; the last two never arrive.
    const std::vector<std::optional<double>> expected = {0.001, 0.002, 0.003,        0.004,
                                                         0.005, 0.006, std::nullopt, std::nullopt};
    EXPECT_EQ(loop.deviceTimes(), expected);
}

TEST(DeviceTiming, AFrameWhoseSlotIsStillPendingGoesUntimedInsteadOfWaiting) {
    Loop loop(2);
    loop.frame(0); // slot 0
    loop.frame(1); // slot 1
    loop.frame(2); // slot 0 still pending: untimed
    loop.deviceFinishes(0);
    loop.frame(3); // collects frame 0; slot 1 still pending: untimed
    loop.deviceFinishes(1);
    loop.frame(4); // collects frame 1, times frame 4 in slot 0
    loop.deviceFinishes(4);
    loop.frame(5); // collects frame 4, times frame 5 in slot 1 (the ring wraps on)
    EXPECT_EQ(loop.queries.log, "b0 e0 b1 e1 b0 e0 b1 e1 ");
    const std::vector<std::optional<double>> expected = {0.001, 0.002, std::nullopt, std::nullopt, 0.005, std::nullopt};
    EXPECT_EQ(loop.deviceTimes(), expected);
}

TEST(DeviceTiming, ResultsAreTakenInTheOrderTheFramesWereIssued) {
    Loop loop(3);
    loop.frame(0);
    loop.frame(1);
    // A later result alone is not taken before the earlier one.
    loop.deviceFinishes(1);
    loop.frame(2);
    EXPECT_EQ(loop.deviceTimes(), (std::vector<std::optional<double>>{std::nullopt, std::nullopt, std::nullopt}));
    loop.deviceFinishes(0);
    loop.frame(3);
    EXPECT_EQ(loop.deviceTimes(), (std::vector<std::optional<double>>{0.001, 0.002, std::nullopt, std::nullopt}));
}

TEST(DeviceTiming, AReusedSlotIsNotReadBeforeItsOwnFrameHasFinished) {
    Loop loop(2);
    loop.frame(0); // slot 0
    loop.deviceFinishes(0);
    loop.frame(1); // collects frame 0; slot 1
    loop.frame(2); // slot 0 again: it still holds frame 0's result
    loop.deviceFinishes(1);
    loop.frame(3); // collects frame 1; frame 2 has not run: its slot's old result is not its time
    EXPECT_EQ(loop.deviceTimes(), (std::vector<std::optional<double>>{0.001, 0.002, std::nullopt, std::nullopt}));
    loop.deviceFinishes(2);
    loop.frame(4);
    EXPECT_EQ(loop.deviceTimes()[2], 0.003);
}

TEST(DeviceTiming, NoFrameAllocates) {
#ifdef APIDUEL_SANITIZED_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's operator new counts nothing here";
#endif
    // The counter counts: a string made while counting is one allocation.
    countingAllocations = true;
    allocationsCounted = 0;
    const std::string counted(64, 'x');
    countingAllocations = false;
    ASSERT_EQ(allocationsCounted, 1u) << counted;

    // The device a steady 1, 3 or 7 frames behind (one result a frame), or
    // finishing 8 frames at once (every slot's result in one frame), many
    // times round the ring.
    for (const std::size_t lag : {1u, 3u, 7u, 0u}) {
        Loop loop(8);
        loop.queries.logging = false;
        for (std::size_t f = 0; f < 1000; ++f) {
            if (lag > 0 && f >= lag)
                loop.deviceFinishes(f - lag);
            if (lag == 0 && f % 8 == 0)
                for (std::size_t done = f >= 8 ? f - 8 : f; done < f; ++done)
                    loop.deviceFinishes(done);
            loop.frame(f);
        }
        EXPECT_EQ(loop.allocations, 0u) << "lag " << lag;
        const auto times = loop.deviceTimes();
        EXPECT_GE(std::count_if(times.begin(), times.end(), [](const auto& t) { return t.has_value(); }), 990)
            << "lag " << lag;
    }
}

TEST(DeviceTiming, FramesWithoutDeviceTimeHaveAnEmptyCsvField) {
    Loop loop(2);
    loop.frame(0);
    loop.deviceFinishes(0);
    loop.frame(1);
    const std::string csv = framework::ResultFiles::frameTimesCsv(loop.record);
    EXPECT_NE(csv.find("\n1,0.100000,100.000000,0.000000,1,0,0.000000,0.000000,0.000000,1.000000,\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\n2,0.200000,100.000000,0.000000,1,0,0.000000,0.000000,0.000000,,\n"), std::string::npos)
        << csv;
}

TEST(TimestampQueries, TicksBecomeSecondsAcrossTheCountersWrap) {
    using base::vkx::TimestampQueries;
    EXPECT_DOUBLE_EQ(TimestampQueries::seconds(1000, 3000, 64, 1.0f), 2e-6);
    EXPECT_DOUBLE_EQ(TimestampQueries::seconds(100, 350, 64, 4.0f), 1e-6);
    // A 32-bit counter that wrapped between the two timestamps.
    EXPECT_DOUBLE_EQ(TimestampQueries::seconds(0xFFFFFF00u, 0x100u, 32, 1.0f), 512e-9);
}

} // namespace
