// Which Vulkan layers a process has loaded, named through their manifests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

#include "base/core/VulkanLayers.h"

namespace {

using base::ActiveLayer;
using base::LayerManifest;

std::string manifest(const std::string& layer) { return R"({"file_format_version": "1.0.0", "layer": )" + layer + "}"; }

TEST(VulkanLayers, ManifestsNameTheirLayersAndLibraries) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<std::string, std::string>> layers; // name, library
    };
    const std::vector<Case> cases = {
        {"a bare name, which the dynamic linker searches for",
         manifest(R"({"name": "VK_LAYER_MESA_device_select", "library_path": "libVkLayer_MESA_device_select.so",
                      "disable_environment": {"NODEVICE_SELECT": "1"}})"),
         {{"VK_LAYER_MESA_device_select", "libVkLayer_MESA_device_select.so"}}},
        {"a path relative to the manifest's folder",
         manifest(R"({"name": "VK_LAYER_x", "library_path": "../lib/./libx.so"})"),
         {{"VK_LAYER_x", "/opt/x/lib/libx.so"}}},
        {"an absolute path",
         manifest(R"({"name": "VK_LAYER_y", "library_path": "/usr/lib/liby.so"})"),
         {{"VK_LAYER_y", "/usr/lib/liby.so"}}},
        {"several layers in one file",
         R"({"file_format_version": "1.1.0", "layers": [{"name": "A", "library_path": "liba.so"},
                                                         {"name": "B", "library_path": "libb.so"}]})",
         {{"A", "liba.so"}, {"B", "libb.so"}}},
        {"a meta layer, which has no library",
         manifest(R"({"name": "VK_LAYER_meta", "component_layers": ["A", "B"]})"),
         {}},
        {"a damaged file", R"({"layer": {"name": "A", "library_path": )", {}},
        {"not an object", "[1, 2]", {}},
        {"a name that is not text", manifest(R"({"name": 3, "library_path": "liba.so"})"), {}},
    };
    for (const auto& c : cases) {
        for (bool implicit : {true, false}) {
            const auto found = base::parseLayerManifest(c.text, "/opt/x/manifests", implicit);
            ASSERT_EQ(found.size(), c.layers.size()) << c.what;
            for (std::size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found[i].name, c.layers[i].first) << c.what;
                EXPECT_EQ(found[i].library, c.layers[i].second) << c.what;
                EXPECT_EQ(found[i].implicit, implicit) << c.what;
            }
        }
    }
}

TEST(VulkanLayers, MappedFilesAreThePathsOfTheMaps) {
    const std::string maps = "55d0c0a00000-55d0c0a22000 r--p 00000000 08:01 1234 /usr/bin/apiduel\n"
                             "55d0c0a22000-55d0c0b00000 r-xp 00022000 08:01 1234 /usr/bin/apiduel\n"
                             "55d0c1000000-55d0c1100000 rw-p 00000000 00:00 0          [heap]\n"
                             "7f0000000000-7f0000001000 rw-p 00000000 00:00 0 \n"
                             "7f0000001000-7f0000002000 r--p 00000000 08:01 99         /opt/a b/libVkLayer_x.so\n"
                             "7f0000002000-7f0000003000 r--p 00000000 08:01 98         /tmp/libgone.so (deleted)\n"
                             "7f0000003000-7f0000004000 r--p 00000000 00:05 97         /dev/dri/renderD128\n"
                             "7ffc00000000-7ffc00001000 r-xp 00000000 00:00 0          [vdso]\n";
    EXPECT_EQ(base::mappedFiles(maps), (std::vector<std::string>{"/usr/bin/apiduel", "/opt/a b/libVkLayer_x.so",
                                                                 "/tmp/libgone.so", "/dev/dri/renderD128"}));
    EXPECT_TRUE(base::mappedFiles("").empty());
}

// The manifests of a machine like this one: Mesa's device selector implicit,
// validation, the overlay and a layer of a path of its own explicit.
const std::vector<LayerManifest> installed = {
    {"VK_LAYER_MESA_device_select", "libVkLayer_MESA_device_select.so", true},
    {"VK_LAYER_KHRONOS_validation", "libVkLayer_khronos_validation.so", false},
    {"VK_LAYER_MESA_overlay", "libVkLayer_MESA_overlay.so", false},
    {"VK_LAYER_own", "/opt/own/libVkLayer_own.so", false},
    // A recorder that installs the same layer as implicit and explicit.
    {"VK_LAYER_recorder", "librecorder.so", true},
    {"VK_LAYER_recorder", "librecorder.so", false},
};

TEST(VulkanLayers, AreThoseWhoseLibraryIsLoaded) {
    const std::string lib = "/usr/lib/x86_64-linux-gnu/";
    struct Case {
        const char* what;
        std::vector<std::string> mapped;
        std::vector<ActiveLayer> active;
    };
    const std::vector<Case> cases = {
        {"no layer: installed is not active", {"/usr/bin/apiduel", lib + "libvulkan.so.1"}, {}},
        {"the device selector alone",
         {lib + "libvulkan.so.1", lib + "libVkLayer_MESA_device_select.so"},
         {{"VK_LAYER_MESA_device_select", true, lib + "libVkLayer_MESA_device_select.so"}}},
        {"validation asked for, the selector implicit, implicit first",
         {lib + "libVkLayer_khronos_validation.so", lib + "libVkLayer_MESA_device_select.so"},
         {{"VK_LAYER_MESA_device_select", true, lib + "libVkLayer_MESA_device_select.so"},
          {"VK_LAYER_KHRONOS_validation", false, lib + "libVkLayer_khronos_validation.so"}}},
        {"a versioned file of the bare name",
         {lib + "libVkLayer_MESA_overlay.so.1"},
         {{"VK_LAYER_MESA_overlay", false, lib + "libVkLayer_MESA_overlay.so.1"}}},
        {"a name that only begins like the bare name", {lib + "libVkLayer_MESA_overlay.so_old"}, {}},
        {"a path matches only itself",
         {"/usr/lib/libVkLayer_own.so", "/opt/own/libVkLayer_own.so"},
         {{"VK_LAYER_own", false, "/opt/own/libVkLayer_own.so"}}},
        {"a path elsewhere is another library", {"/usr/lib/libVkLayer_own.so"}, {}},
        {"a layer of two manifests once, as implicit",
         {"/opt/rec/librecorder.so"},
         {{"VK_LAYER_recorder", true, "/opt/rec/librecorder.so"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base::activeLayers(installed, c.mapped), c.active) << c.what;
}

TEST(VulkanLayers, AreSearchedForWhereTheLoaderLooks) {
    using Environment = std::map<std::string, std::string>;
    const auto paths = [](const Environment& environment) {
        return base::layerSearchPaths([&](const std::string& name) -> std::optional<std::string> {
            const auto value = environment.find(name);
            return value == environment.end() ? std::nullopt : std::optional<std::string>(value->second);
        });
    };
    const auto defaults = paths({{"HOME", "/home/u"}});
    EXPECT_EQ(
        defaults.implicitFolders,
        (std::vector<std::string>{"/home/u/.config/vulkan/implicit_layer.d", "/etc/xdg/vulkan/implicit_layer.d",
                                  "/etc/vulkan/implicit_layer.d", "/home/u/.local/share/vulkan/implicit_layer.d",
                                  "/usr/local/share/vulkan/implicit_layer.d", "/usr/share/vulkan/implicit_layer.d"}));
    EXPECT_EQ(defaults.explicitFolders.back(), "/usr/share/vulkan/explicit_layer.d");

    const auto set = paths({{"XDG_CONFIG_DIRS", "/c1:/c2"},
                            {"XDG_DATA_HOME", "/d"},
                            {"XDG_DATA_DIRS", "/s1::/s2"},
                            {"VK_LAYER_PATH", "/explicit:/etc/vulkan/explicit_layer.d"},
                            {"VK_ADD_LAYER_PATH", "/added.json"},
                            {"VK_IMPLICIT_LAYER_PATH", "/implicit"},
                            {"VK_ADD_IMPLICIT_LAYER_PATH", "/added-implicit"}});
    EXPECT_EQ(set.implicitFolders,
              (std::vector<std::string>{"/implicit", "/added-implicit", "/c1/vulkan/implicit_layer.d",
                                        "/c2/vulkan/implicit_layer.d", "/etc/vulkan/implicit_layer.d",
                                        "/d/vulkan/implicit_layer.d", "/s1/vulkan/implicit_layer.d",
                                        "/s2/vulkan/implicit_layer.d"}));
    EXPECT_EQ(set.explicitFolders,
              (std::vector<std::string>{"/explicit", "/etc/vulkan/explicit_layer.d", "/added.json",
                                        "/c1/vulkan/explicit_layer.d", "/c2/vulkan/explicit_layer.d",
                                        "/d/vulkan/explicit_layer.d", "/s1/vulkan/explicit_layer.d",
                                        "/s2/vulkan/explicit_layer.d"}));
}

// The whole way in this process: a manifest in a folder that
// VK_ADD_IMPLICIT_LAYER_PATH names, whose library is a symbolic link beside
// it to the C library this test has loaded, names that library as an
// implicit layer.
TEST(VulkanLayers, OfThisProcessAreReadFromItsManifestsAndMaps) {
    namespace fs = std::filesystem;
    std::ifstream mapsFile("/proc/self/maps");
    std::ostringstream maps;
    maps << mapsFile.rdbuf();
    std::string libc;
    for (const auto& file : base::mappedFiles(maps.str()))
        if (fs::path(file).filename().string().rfind("libc.so", 0) == 0)
            libc = file;
    ASSERT_FALSE(libc.empty()) << maps.str();

    const fs::path folder = fs::temp_directory_path() / ("apiduel-layers-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "manifests");
    fs::create_symlink(libc, folder / "libVkLayer_fixture.so");
    std::ofstream(folder / "manifests" / "fixture.json")
        << manifest(R"({"name": "VK_LAYER_fixture", "library_path": "../libVkLayer_fixture.so"})");
    std::ofstream(folder / "manifests" / "notes.txt") << "not a manifest";
    const char* before = std::getenv("VK_ADD_IMPLICIT_LAYER_PATH");
    const std::string saved = before ? before : "";
    setenv("VK_ADD_IMPLICIT_LAYER_PATH", (folder / "manifests").c_str(), 1);
    const auto active = base::activeVulkanLayers();
    if (before)
        setenv("VK_ADD_IMPLICIT_LAYER_PATH", saved.c_str(), 1);
    else
        unsetenv("VK_ADD_IMPLICIT_LAYER_PATH");
    fs::remove_all(folder);
    EXPECT_EQ(active, (std::vector<ActiveLayer>{{"VK_LAYER_fixture", true, libc}}));
}

} // namespace
