/*
 * Times the frames of a benchmark run and decides when it ends. startTimer() opens the record,
 * endOfFrame() adds each frame and then asks the ramp or the limits, and endMeasurement() closes
 * the measured period before results are read. Counts of machine, threads and CPU time are noted
 * when measuring begins, at once or at the end of the warm-up, so that the differences taken at
 * the end leave the warm-up out. Outside benchmark mode nothing is recorded and no limit ends the
 * run.
 */
#include "framework/BenchmarkableTest.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "base/clock/FrameClock.h"
#include "framework/Interruption.h"
#include "framework/RampReport.h"
#include "framework/Report.h"

namespace framework {

namespace {

// Sums the CPU time of all threads, so it can outrun the wall clock: two threads busy for one
// second add 2.0.
double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace

// An empty Clock selects the default. In the initialisers the names mean the parameters, not the
// members.
BenchmarkableTest::BenchmarkableTest(bool benchmarkMode, float timeLimit, Clock clock, Clock cpuClock)
    : benchmarkMode(benchmarkMode),
      timeLimit(timeLimit),
      clock(clock ? std::move(clock) : Clock(base::FrameClock::now)),
      cpuClock(cpuClock ? std::move(cpuClock) : Clock(processCpuSeconds)) {}

void BenchmarkableTest::startTimer() {
    if (!benchmarkMode)
        return;
    record.start(clock(), cpuClock(), FrameRecord::warmsUp(timeLimit));
    load.reset();
    threadPlacement.reset();
    machineAtStart.reset();
    threadsAtStart.reset();
    // With a warm-up this is left to addFrame(), at the frame that ends it.
    if (record.measuring())
        measuringBegins();
}

void BenchmarkableTest::measuringBegins() {
    machineAtStart = base::CpuTimes::read();
    threadsAtStart = base::ThreadCounts::read();
    cpuAtStart = cpuClock();
    clockAtStart = clock();
}

void BenchmarkableTest::addFrame(double frameTime, std::uint32_t draws, const FramePhases& phases) {
    if (!benchmarkMode)
        return;
    // Both clocks are read first, so that reading the machine's counts below does not lengthen
    // this frame.
    const double now = clock();
    const double cpu = cpuClock();
    // The warm-up second is not counted: the frame that ends it is the
    // warm-up's, and measuring restarts at a fresh clock read after it.
    const bool warmUpEnds = record.endsWarmUp(now);
    if (warmUpEnds)
        measuringBegins();
    record.add(now, cpu, frameTime, draws, phases, clock);
}

bool BenchmarkableTest::endOfFrame(double frameTime, std::uint32_t draws, const FramePhases& phases) {
    addFrame(frameTime, draws, phases);
    // The ramp starts with the first measured frame, after the warm-up, and alone ends the run.
    if (ramp)
        return benchmarkMode && record.frameCount() > 0 &&
               ramp->frameEnded(record.frames().size() - 1, record.frames().back().clockSeconds);
    // The minimum holds back only the time limit: with a minimum of 100 and a frame limit of 50,
    // the run ends at 50 frames.
    return (timeLimitReached() && minFramesReached()) || frameLimitReached();
}

bool BenchmarkableTest::timeLimitPassedWithoutFrame() {
    // Once true it stays true, so endedBy() can still name the time limit after the loop.
    timeRanOut = timeRanOut || (benchmarkMode && record.timeLimitPassed(clock(), timeLimit));
    return timeRanOut;
}

bool BenchmarkableTest::frameLimitReached() const {
    return benchmarkMode && frameLimit && record.frameCount() >= *frameLimit;
}

// The order decides when several limits fall on the same frame: the frame limit is named before
// the time limit.
std::string BenchmarkableTest::endedBy() const {
    if (ramp && ramp->over())
        return "ramp over";
    if (frameLimitReached())
        return "frame limit";
    // A loop that ends no frame (a swapchain that stays out of date) ends by the clock, frames or not.
    return (timeLimitReached() && minFramesReached()) || timeRanOut ? "time limit" : "window closed";
}

void BenchmarkableTest::endMeasurement() {
    // A load or placement already present means the period is closed, so a second call changes
    // nothing.
    if (!benchmarkMode || load || threadPlacement || !threadsAtStart || record.frameCount() == 0)
        return;
    // If either reading is missing, load stays empty, but the thread placement is still worked
    // out.
    if (machineAtStart)
        if (const auto machineAtEnd = base::CpuTimes::read())
            load = base::MachineLoad::between(*machineAtStart, *machineAtEnd, cpuClock() - cpuAtStart,
                                              clock() - clockAtStart, base::MachineLoad::loadAverage());
    // After the machine's counts, so that their period leaves out reading these.
    threadPlacement =
        base::Placement::withFactsNow(base::Placement::between(*threadsAtStart, base::ThreadCounts::read()));
}

std::string BenchmarkableTest::shortfall(const std::string& endedBy) const {
    if (benchmarkMode && record.frameCount() == 0) {
        // Any other reason is put in as it stands: "SIGINT" gives "SIGINT cut it short".
        const std::string why = endedBy == "time limit"      ? "its time limit ran out"
                                : endedBy == "window closed" ? "its window was closed"
                                                             : endedBy + " cut it short";
        return "The benchmark run measured no frame: " + why + " before its first measured frame ended.";
    }
    return ramp ? RampReport::noPeak(*ramp, record) : "";
}

void BenchmarkableTest::describe(nlohmann::ordered_json&) const {}

nlohmann::ordered_json BenchmarkableTest::sessionDescription() {
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        // A variable set to an empty string gives null too, like an unset one.
        return value && *value ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
    };
    return {{"session_type", variable("XDG_SESSION_TYPE")},
            {"desktop", variable("XDG_CURRENT_DESKTOP")},
            {"wayland_display", variable("WAYLAND_DISPLAY")},
            {"x_display", variable("DISPLAY")}};
}

void BenchmarkableTest::drawnAt(std::uint32_t width, std::uint32_t height) {
    lastSize = {width, height};
    if (!sizeKnown) {
        firstSize = lastSize;
        sizeKnown = true;
    }
    // Stays set once a size differs: 800x600, 1024x768, 800x600 counts as changed although start
    // and end are equal.
    drawnAtOtherSizes = drawnAtOtherSizes || !(lastSize == firstSize);
}

// A run cut short before its first frame has no frame time and no average:
// "---", never "inf" or "nan".
std::string BenchmarkableTest::formatMilliseconds(double seconds) {
    // Tests the product, since a finite time such as 1e306 overflows when multiplied by 1000.
    if (!std::isfinite(seconds * 1000.0))
        return "---";
    return std::to_string(seconds * 1000.0) + "ms";
}

std::string BenchmarkableTest::formatFps(double seconds) {
    // The negated comparison also catches NaN, besides zero and negative times.
    if (!(seconds > 0.0) || !std::isfinite(seconds * 1000.0))
        return "---";
    return std::to_string(1.0 / seconds);
}

Report::Entries BenchmarkableTest::statisticsFigures(const FrameRecord& record) {
    // Without frames this floating-point division gives NaN or infinity, which the formatters turn
    // into "---". The average FPS is the inverse of this mean, not a mean of rates: frames of 0.01
    // s and 0.03 s give 50, not 66.7.
    const double averageFrameTime = record.elapsedTime() / static_cast<double>(record.frameCount());
    return {{"Minimum frame time:", formatMilliseconds(record.minFrameTime())},
            {"Maximum frame time:", formatMilliseconds(record.maxFrameTime())},
            {"Average frame time:", formatMilliseconds(averageFrameTime)},
            {"", ""},
            {"Maximum FPS:", formatFps(record.minFrameTime())},
            {"Minimum FPS:", formatFps(record.maxFrameTime())},
            {"Average FPS:", formatFps(averageFrameTime)}};
}

std::string BenchmarkableTest::statisticsReport() const {
    return Report::block("Frame rate statistics", statisticsFigures(record));
}

void BenchmarkableTest::printResults() {
    std::string report = informationReport();
    if (benchmarkMode)
        report += ramp ? RampReport::block(*ramp, record) : statisticsReport();
    // The extra newline separates this block from the statistics, which are there only in
    // benchmark mode.
    if (Interruption::requested())
        report += std::string(benchmarkMode ? "\n" : "") +
                  Report::block("Run cut short", {{"Signal:", Interruption::signalName()}});
    Report::print(report);
}

} // namespace framework
