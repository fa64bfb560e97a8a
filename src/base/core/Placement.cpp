/*
 * Collects scheduling facts from /proc, /sys and system calls, each one optional so that a missing
 * source leaves only its own fields empty. ThreadCounts::read() is meant to be called at both ends
 * of a period; between() subtracts the two readings, and withFactsNow() then adds what is true at
 * the moment of its call. The text parsing is kept apart from the file reading, so it works on any
 * string.
 */
#include "base/core/Placement.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

namespace base {

namespace {

std::optional<std::string> readText(const std::string& path) {
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    // A read error midway gives none instead of a truncated text.
    if (file.bad())
        return std::nullopt;
    return text.str();
}

// The whole number after the first line's label and its separator (':' and blanks).
std::optional<std::uint64_t> numberAfter(const std::string& text, const std::string& label) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The label must stand at the start of the line, so "voluntary_ctxt_switches" doesn't
        // match inside "nonvoluntary_ctxt_switches".
        if (line.compare(0, label.size(), label) != 0)
            continue;
        std::size_t at = label.size();
        // The label must end here: "Threads" is not "ThreadsX".
        if (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != ':')
            continue;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == ':'))
            ++at;
        // The first line with the label decides: if no digit follows, as with a negative value,
        // the search ends without a number.
        if (at == line.size() || line[at] < '0' || line[at] > '9')
            return std::nullopt;
        return std::strtoull(line.c_str() + at, nullptr, 10);
    }
    return std::nullopt;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

} // namespace

std::optional<std::uint64_t> ThreadCounts::parseMigrations(const std::string& sched) {
    return numberAfter(sched, "se.nr_migrations");
}

std::optional<std::uint64_t> ThreadCounts::parseStatusField(const std::string& status, const std::string& field) {
    return numberAfter(status, field);
}

ThreadCounts ThreadCounts::read() {
    ThreadCounts counts;
    // On Linux the main thread's id equals the process id, which makes it usable as a key into
    // migrations.
    counts.mainThread = static_cast<long>(getpid());
    if (DIR* tasks = opendir("/proc/self/task")) {
        bool complete = true;
        while (const dirent* entry = readdir(tasks)) {
            // Skips the "." and ".." entries; the thread directories are named by number.
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            const long tid = std::strtol(entry->d_name, nullptr, 10);
            const auto sched = readText(std::string("/proc/self/task/") + entry->d_name + "/sched");
            // A thread that ended since the listing has no file: it is no longer there.
            if (!sched)
                continue;
            const auto migrations = parseMigrations(*sched);
            // One readable file without the count spoils the whole set, because a sum over only
            // some threads would pass for the total.
            complete = complete && migrations.has_value();
            if (migrations)
                counts.migrations[tid] = *migrations;
        }
        closedir(tasks);
        // A kernel without the scheduler's statistics gives no count worth summing.
        if (!complete)
            counts.migrations.clear();
    }
    // Names the main thread's own directory, so the switches are its own whichever thread calls
    // this.
    if (const auto status = readText("/proc/self/task/" + std::to_string(counts.mainThread) + "/status")) {
        counts.voluntarySwitches = parseStatusField(*status, "voluntary_ctxt_switches");
        counts.involuntarySwitches = parseStatusField(*status, "nonvoluntary_ctxt_switches");
    }
    return counts;
}

// With one thread going from 5 to 9 migrations and a new one at 3, the total is 4 + 3 = 7.
Placement Placement::between(const ThreadCounts& start, const ThreadCounts& end) {
    Placement placement;
    // The counts are unsigned, so a lower later value, possible when a thread id is reused, must
    // give 0 instead of wrapping around.
    const auto grown = [](std::uint64_t before, std::uint64_t after) { return after > before ? after - before : 0; };
    // An empty map means the counts were unavailable, so the result stays none and isn't reported
    // as 0 migrations.
    if (!start.migrations.empty() && !end.migrations.empty()) {
        std::uint64_t all = 0;
        for (const auto& [tid, count] : end.migrations) {
            const auto before = start.migrations.find(tid);
            all += grown(before == start.migrations.end() ? 0 : before->second, count);
        }
        placement.migrations = all;
        const auto mainBefore = start.migrations.find(start.mainThread);
        const auto mainAfter = end.migrations.find(end.mainThread);
        if (start.mainThread == end.mainThread && mainBefore != start.migrations.end() &&
            mainAfter != end.migrations.end())
            placement.mainThreadMigrations = grown(mainBefore->second, mainAfter->second);
    }
    if (start.voluntarySwitches && end.voluntarySwitches)
        placement.voluntarySwitches = grown(*start.voluntarySwitches, *end.voluntarySwitches);
    if (start.involuntarySwitches && end.involuntarySwitches)
        placement.involuntarySwitches = grown(*start.involuntarySwitches, *end.involuntarySwitches);
    return placement;
}

Placement Placement::withFactsNow(Placement placement) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0)
        placement.cpusOnline = static_cast<std::uint32_t>(online);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // The 0 stands for the calling thread, whose mask is the one counted. The call fails where the
    // kernel's mask is larger than cpu_set_t, and the field then stays none.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        placement.cpusAllowed = static_cast<std::uint32_t>(CPU_COUNT(&allowed));
    if (const auto status = readText("/proc/self/status"))
        if (const auto threads = ThreadCounts::parseStatusField(*status, "Threads"))
            placement.threads = static_cast<std::uint32_t>(*threads);
    // Only the first CPU's governor is read. The file's text ends in a newline, which trimmed()
    // removes.
    if (const auto governor = readText("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor"))
        if (!trimmed(*governor).empty())
            placement.cpuGovernor = trimmed(*governor);
    // Kept as text, exactly as set, without checking that it is a number.
    if (const char* lp = std::getenv("LP_NUM_THREADS"))
        placement.lpNumThreads = std::string(lp);
    return placement;
}

} // namespace base
