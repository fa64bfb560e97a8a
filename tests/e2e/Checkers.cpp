/*
 * Finds out whether the error checkers behind the end-to-end tests really report, by running a
 * canary under each and searching its output for the errors it must provoke. The probe stores its
 * findings in a file tagged with the identity of the parent process; checkerOff uses them when the
 * tag matches its own parent, and otherwise runs the canary itself, keeping the answer for the
 * rest of the process. Throughout, an empty string means the checker works and other text is the
 * reason it does not, which requireChecker throws.
 */
#include "Checkers.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ProcessRunner.h"

namespace e2e {

namespace {

const char* probeFile = APIDUEL_BUILD_DIR "/e2e-checkers.json";

std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// "pid:start time" of the process that started this one: the same for the
// probe and every test of one ctest run, different for the next run.
std::string parentRun() {
    const std::string pid = std::to_string(getppid());
    const std::string stat = readFile("/proc/" + pid + "/stat");
    // Fields after the command name, which may hold spaces; the start time is field 22.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // The text starts after the closing parenthesis and a space, so the first word read is field 3
    // and the last one left in field is number 22.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    // A process id can be reused later; the start time tells the two processes apart.
    return pid + ":" + field;
}

// These names are also the keys of the probe file, which runCheckerProbe writes and checkerOff
// reads.
const char* name(Checker checker) { return checker == Checker::MesaErrors ? "mesa" : "vulkan"; }

std::string describe(const Variables& variables) {
    std::string text;
    for (const auto& [variable, value] : variables)
        text += (text.empty() ? "" : " ") + variable + "=" + value;
    return text;
}

std::string excerpt(const std::string& text) {
    if (text.empty())
        return "(nothing)";
    return text.size() > 600 ? text.substr(0, 600) + "..." : text;
}

// Runs the canary as the tests run the program; empty when it reported all it must.
std::string runCanary(Checker checker) {
    const bool mesa = checker == Checker::MesaErrors;
    const Variables& variables = mesa ? mesaErrors() : vulkanValidation();
    const std::vector<std::string> expected =
        mesa ? std::vector<std::string>{"Mesa: User error: GL_INVALID_ENUM in glEnable(0xffff)",
                                        "Mesa: User error: GL_INVALID_ENUM in glEnable(0xfffe)"}
             : std::vector<std::string>{"VUID-vkCmdFillBuffer-dstOffset-00025", "SYNC-HAZARD-WRITE-AFTER-WRITE"};
    RunOptions options{{mesa ? "gl" : "vk"}, variables, 120.0, "", APIDUEL_CHECKER_CANARY};
    RunResult result;
    try {
        // Not runApiduel, which would first require this same checker and so lead back here.
        result = runUnchecked(options);
    } catch (const std::exception& error) {
        return std::string("its canary could not be started: ") + error.what();
    }
    std::string missing;
    // Both streams are searched, since Mesa reports on standard error and the validation layer on
    // standard output.
    for (const auto& text : expected)
        if ((result.out + result.err).find(text) == std::string::npos)
            missing += (missing.empty() ? "" : ", ") + text;
    // Finding the texts is not enough: a canary that timed out or exited non-zero also counts as
    // off, and the message then says it did not report cleanly.
    if (missing.empty() && !result.timedOut && result.exitStatus == 0)
        return "";
    return std::string("its canary (") + APIDUEL_CHECKER_CANARY + " " + options.args[0] + " under " +
           describe(variables) + ") did not report " + (missing.empty() ? "cleanly" : missing) + "; it ended with " +
           describeEnd(result) + ", standard output: " + excerpt(result.out) +
           ", standard error: " + excerpt(result.err) +
           (mesa ? ""
                 : " (is the package vulkan-validationlayers installed, with "
                   "/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json?)");
}

} // namespace

const Variables& mesaErrors() {
    static const Variables variables = {{"MESA_DEBUG", "context"}};
    return variables;
}

const Variables& vulkanValidation() {
    static const Variables variables = {
        {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"},
        {"VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT"}};
    return variables;
}

const std::string& checkerOff(Checker checker) {
    static std::map<Checker, std::string> known;
    static bool probeRead = false;
    if (!probeRead) {
        // Set before reading, so a missing or unreadable probe file is tried only once.
        probeRead = true;
        try {
            const auto probe = nlohmann::json::parse(readFile(probeFile));
            // A file left by another ctest run carries another tag; known then stays empty and the
            // canary runs below.
            if (probe.at("run") == parentRun())
                for (Checker each : {Checker::MesaErrors, Checker::VulkanValidation})
                    known[each] = probe.at(name(each)).get<std::string>();
        } catch (const std::exception&) {
            // No probe in this ctest run (the test binary started by hand):
            // the canaries run here.
        }
    }
    const auto found = known.find(checker);
    if (found != known.end())
        return found->second;
    // References to map elements stay valid when the other checker is added, so callers may keep
    // this one.
    return known[checker] = runCanary(checker);
}

void requireChecker(Checker checker) {
    const std::string& off = checkerOff(checker);
    if (!off.empty())
        throw std::runtime_error(
            std::string(checker == Checker::MesaErrors ? "Mesa's debug context (MESA_DEBUG=context)"
                                                       : "The Vulkan validation layer") +
            " is off in the end-to-end runs, so their silent standard error proves nothing: " + off);
}

int runCheckerProbe() {
    nlohmann::json probe;
    probe["run"] = parentRun();
    for (Checker checker : {Checker::MesaErrors, Checker::VulkanValidation}) {
        probe[name(checker)] = runCanary(checker);
        std::cout << name(checker) << ": "
                  << (probe[name(checker)].get<std::string>().empty()
                          ? "on"
                          : "OFF, " + probe[name(checker)].get<std::string>())
                  << std::endl;
    }
    // Written beside the target under a name of this process, then renamed over it, so a reader
    // meets the old file or the whole new one, not a part.
    const std::string temporary = std::string(probeFile) + "." + std::to_string(getpid());
    // The unnamed stream closes at the end of this statement, which puts the text in the file
    // before the rename.
    std::ofstream(temporary) << probe.dump(1) << "\n";
    if (std::rename(temporary.c_str(), probeFile) != 0) {
        std::cerr << "cannot write " << probeFile << "\n";
        return 1;
    }
    return 0;
}

} // namespace e2e
