// A hybrid laptop, as the fault library fakes one: a discrete GPU with a UUID
// of its own listed first, beside the device OpenGL runs on (lavapipe and
// llvmpipe, one device of one driver stack). Vulkan alone would take the
// discrete GPU; the comparison must not.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CheckedJson.h"
#include "Checkers.h"
#include "ProcessRunner.h"
#include "TempFiles.h"

namespace {

// Lower-case hexadecimal groups of 8, 4, 4, 4 and 12 digits, without anchors so that it can be
// spliced into a longer pattern.
const std::string uuid = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";

// The fake GPU (mode "1": beside the real device; "alone": in its place),
// under both checkers.
e2e::Variables hybridLaptop(const std::string& mode) {
    // Preloading puts the fault library ahead of the libraries the program links.
    // AddressSanitizer's runtime refuses to start when it is not first in that order, so a
    // sanitized build needs the check off.
    e2e::Variables env = {{"LD_PRELOAD", APIDUEL_FAULT_LIBRARY},
                          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                          {"APIDUEL_FAKE_DISCRETE", mode}};
    // Both checkers stay on because these runs use OpenGL as well as Vulkan; their messages would
    // show up in the standard error that the tests compare.
    env.insert(env.end(), e2e::mesaErrors().begin(), e2e::mesaErrors().end());
    env.insert(env.end(), e2e::vulkanValidation().begin(), e2e::vulkanValidation().end());
    return env;
}

// The two answers must differ here: Vulkan left to itself takes device 0, the fake, while OpenGL
// is traced to device 1 by UUID. A match by position or by the default choice would name device 0
// and fail.
TEST(HybridLaptop, ListsTheDiscreteGpuAndFindsOpenGlsDeviceBehindIt) {
    const auto result = e2e::runApiduel({{"-list-devices"}, hybridLaptop("1"), 120.0, ""});
    EXPECT_EQ(e2e::describeEnd(result), "exit 0");
    EXPECT_EQ(result.err, "");
    // The lazy groups (?:.*\n)*? skip whole lines whose content depends on the machine or driver,
    // so only the fields spelled out are pinned. =+ accepts an underline of any length.
    const std::regex listing("Vulkan device 0\n=+\n"
                             "  Name:             Fault Library Discrete GPU\n"
                             "  Type:             DiscreteGpu\n"
                             "  Vendor:           Nvidia \\(ID: 4318\\)\n"
                             "(?:.*\n)*?"
                             "  Device UUID:      fa4ed15c-0001-4000-8000-000000000001\n"
                             "  Presents:         yes\n"
                             "  Chosen:           without -device\n"
                             "\n"
                             "Vulkan device 1\n=+\n"
                             "  Name:             llvmpipe [^\n]+\n"
                             "(?:.*\n)*?"
                             "  OpenGL:           runs on this device \\(same device UUID\\)\n"
                             "\n"
                             "OpenGL\n=+\n"
                             "(?:.*\n)*?"
                             "  Runs on:          Vulkan device 1 \\(same device UUID\\)\n");
    // regex_match has to consume the whole output, so nothing may come before the first heading or
    // after the last line.
    EXPECT_TRUE(std::regex_match(result.out, listing)) << result.out;
}

// The suite gives the Vulkan runs OpenGL's device, and says so.
TEST(HybridLaptop, TheSuiteGivesVulkanOpenGlsDevice) {
    const std::string dir = e2e::freshDirectory();
    // The program started here is python3 with the suite script as its first argument. The suite
    // gets no -device, so the choice of Vulkan's device is left to it.
    const auto result = e2e::runApiduel({{APIDUEL_SOURCE_DIR "/scripts/suite.py", "--build", APIDUEL_BUILD_DIR, "-only",
                                          "t3-gl,t3-vk", "-repeat", "1", "-frames", "2", "--results", dir},
                                         hybridLaptop("1"),
                                         300.0,
                                         "",
                                         "/usr/bin/python3"});
    // Fatal, because everything below reads files that only a finished suite leaves behind.
    ASSERT_EQ(e2e::describeEnd(result), "exit 0") << result.err;
    // The results folder's name is taken from the suite's standard error; front() is safe to call
    // only after the size check.
    const auto folders = e2e::resultsFolders(result.err);
    ASSERT_EQ(folders.size(), 1u) << result.err;
    const std::string runs = folders.front();
    const auto vulkan = e2e::checkedJson(runs + "/t3-vk.r1.json");
    // The index is a JSON number, the device the run ended up on; the requested value below is a
    // string, the text that was passed to -device.
    EXPECT_EQ(vulkan["device"]["index"], 1);
    EXPECT_EQ(vulkan["device"]["requested"], "1");
    // Compared with the OpenGL run's own record instead of a fixed value, since the real device's
    // UUID is not known to the test.
    EXPECT_EQ(vulkan["device"]["uuid"], e2e::checkedJson(runs + "/t3-gl.r1.json")["device"]["uuid"]);
    const auto summary = e2e::checkedJson(runs + "/summary.json");
    // Null records that the user named no device; the suite's own choice is kept apart under the
    // next key, so the two cases can be told from each other.
    EXPECT_EQ(summary["settings"]["window"]["vulkan_device"], nullptr);
    EXPECT_EQ(summary["settings"]["window"]["vulkan_device_chosen"], "1");
    EXPECT_EQ(summary["devices"]["same"], true);
    // regex_search, as other output surrounds this passage. The pattern is joined from literals
    // and ends in the UUID form, which has to follow the device's name.
    EXPECT_TRUE(std::regex_search(result.out, std::regex("; every run with -device 1 \\(-device for Vulkan: OpenGL's "
                                                         "device \\(same device UUID\\)\\)\\.\n\nAll runs ran on one "
                                                         "device: llvmpipe [^\n]+, UUID " +
                                                         uuid)))
        << result.out;
}

// Where OpenGL's device is none of Vulkan's, the suite refuses before the
// first run, saying what to do; a single run warns and goes on.
TEST(HybridLaptop, WithoutOpenGlsDeviceTheSuiteRefusesAndARunWarns) {
    const std::string dir = e2e::freshDirectory();
    // In mode "alone" the fake takes the real device's place, so no Vulkan device is left that
    // matches OpenGL's.
    const auto refused = e2e::runApiduel({{APIDUEL_SOURCE_DIR "/scripts/suite.py", "--build", APIDUEL_BUILD_DIR,
                                           "-only", "t3-gl,t3-vk", "-repeat", "1", "-frames", "2", "--results", dir},
                                          hybridLaptop("alone"),
                                          120.0,
                                          "",
                                          "/usr/bin/python3"});
    EXPECT_EQ(e2e::describeEnd(refused), "exit 2");
    // The whole of standard error must be this one message, so output from a run or a checker
    // would fail the match too. [^\n]* leaves room for more advice after DRI_PRIME=1.
    EXPECT_TRUE(std::regex_match(
        refused.err, std::regex("suite\\.py: OpenGL \\(llvmpipe [^\n]+\\) and Vulkan would run on different "
                                "devices: OpenGL runs on none of the Vulkan devices \\(no device UUID or "
                                "PCI address matches, nor only one name\\)\\. Choose OpenGL's GPU before "
                                "the sitting starts \\(Mesa's drivers: DRI_PRIME=1[^\n]*, or give -device "
                                "with the Vulkan device OpenGL runs on; `\\./run\\.sh -list-devices` "
                                "shows both\\.\n")))
        << refused.err;
    // The suite was given this directory for its results, so an entry in it would mean that it had
    // begun a sitting before refusing.
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "no results folder before the first run";

    // The program looks for its device only where a GPU has a render node.
    const std::string dri = e2e::freshDirectory();
    // An empty file with a render node's name is enough here; the variable below points to the
    // folder that holds it.
    std::ofstream(dri + "/renderD128").close();
    // Mode "1" again: OpenGL's device is present but listed second, so a run without -device lands
    // on device 0 and has something to warn about.
    e2e::Variables env = hybridLaptop("1");
    env.emplace_back("APIDUEL_FAKE_DRI", dri);
    const auto warned = e2e::runApiduel({{"-t", "3", "-api", "vk", "-benchmark", "-time", "0"}, env, 120.0, ""});
    // The mismatch is only a warning, so the run still has to finish with status 0.
    EXPECT_EQ(e2e::describeEnd(warned), "exit 0") << warned.err;
    // Matching all of standard error also shows that the warning comes once and that neither
    // checker added anything.
    EXPECT_TRUE(std::regex_match(warned.err,
                                 std::regex("Warning: Vulkan runs on device 0 \\(Fault Library Discrete GPU\\) and "
                                            "OpenGL on llvmpipe [^\n]+ \\(different device UUIDs\\), so the two APIs' "
                                            "frame times may come from different devices; `-list-devices` shows which "
                                            "Vulkan device OpenGL runs on, -device chooses Vulkan's, DRI_PRIME or the "
                                            "driver's offload variables OpenGL's\\.\n")))
        << warned.err;
    // Given OpenGL's device, the run is silent.
    const auto matched =
        e2e::runApiduel({{"-t", "3", "-api", "vk", "-benchmark", "-time", "0", "-device", "1"}, env, 120.0, ""});
    EXPECT_EQ(e2e::describeEnd(matched), "exit 0") << matched.err;
    // The environment is the same as in the warned run, fake render node included, so the silence
    // comes from -device 1 and not from a skipped comparison.
    EXPECT_EQ(matched.err, "");
}

} // namespace
