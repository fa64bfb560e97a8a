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

// Checks the way from layer manifests and memory maps to the list of active Vulkan layers. Most
// tests hand JSON text, maps text and made-up environments straight to the parser, the maps
// reader, the matcher and the search path builder, so the result does not hang on the machine. The
// evidence helper bundles mapped files, driver names and two lookup callbacks into what
// activeLayers takes, while manifest wraps one layer object in the JSON around it. The last test
// runs the whole chain on its own process, with real files, the real environment and
// /proc/self/maps.
std::string manifest(const std::string& layer) { return R"({"file_format_version": "1.0.0", "layer": )" + layer + "}"; }

// Parses each text twice, once as implicit and once as explicit, and compares name, library and
// flag in file order. Input that cannot be used, such as cut-off JSON, an array at the top or a
// numeric name, must give an empty list.
TEST(VulkanLayers, ManifestsNameTheirLayersAndLibraries) {
    struct Case {
        const char* what;
        std::string text;
        // An empty library string is a valid result for a meta layer, whereas an empty list means
        // that the parser accepted no layer at all.
        std::vector<std::pair<std::string, std::string>> layers; // name, library
    };
    // The library's form decides what happens to it. A bare name stays as written, and so does an
    // absolute path. A relative path is joined to the manifest's folder and normalised:
    // "../lib/./libx.so" in /opt/x/manifests becomes /opt/x/lib/libx.so.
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
        {"a meta layer, which has no library but its components",
         manifest(R"({"name": "VK_LAYER_meta", "component_layers": ["A", "B"]})"),
         {{"VK_LAYER_meta", ""}}},
        {"neither a library nor components", manifest(R"({"name": "VK_LAYER_none"})"), {}},
        {"a damaged file", R"({"layer": {"name": "A", "library_path": )", {}},
        {"not an object", "[1, 2]", {}},
        {"a name that is not text", manifest(R"({"name": 3, "library_path": "liba.so"})"), {}},
    };
    for (const auto& c : cases) {
        // The flag comes from the caller and not from the JSON, so both values must pass through
        // to every parsed layer unchanged.
        for (bool implicit : {true, false}) {
            const auto found = base::parseLayerManifest(c.text, "/opt/x/manifests", implicit);
            // This has to be an ASSERT: the loop below indexes c.layers by the size of found, and
            // would read past its end if the parser returned too many layers.
            ASSERT_EQ(found.size(), c.layers.size()) << c.what;
            for (std::size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found[i].name, c.layers[i].first) << c.what;
                EXPECT_EQ(found[i].library, c.layers[i].second) << c.what;
                EXPECT_EQ(found[i].implicit, implicit) << c.what;
            }
        }
    }
}

// Of the eight lines only four paths remain. The two apiduel segments merge into one entry, while
// the anonymous mapping and the bracketed [heap] and [vdso] are dropped.
TEST(VulkanLayers, MappedFilesAreThePathsOfTheMaps) {
    // Two lines probe where the path field begins and ends: "/opt/a b/" holds a space, so
    // splitting the line at blanks would cut it short, and " (deleted)" is the kernel's suffix,
    // which must not stay part of the name.
    const std::string maps = "55d0c0a00000-55d0c0a22000 r--p 00000000 08:01 1234 /usr/bin/apiduel\n"
                             "55d0c0a22000-55d0c0b00000 r-xp 00022000 08:01 1234 /usr/bin/apiduel\n"
                             "55d0c1000000-55d0c1100000 rw-p 00000000 00:00 0          [heap]\n"
                             "7f0000000000-7f0000001000 rw-p 00000000 00:00 0 \n"
                             "7f0000001000-7f0000002000 r--p 00000000 08:01 99         /opt/a b/libVkLayer_x.so\n"
                             "7f0000002000-7f0000003000 r--p 00000000 08:01 98         /tmp/libgone.so (deleted)\n"
                             "7f0000003000-7f0000004000 r--p 00000000 00:05 97         /dev/dri/renderD128\n"
                             "7ffc00000000-7ffc00001000 r-xp 00000000 00:00 0          [vdso]\n";
    // Files are expected in the order of their first mapping. A device node counts as a file like
    // any other here.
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

using Environment = std::map<std::string, std::string>;

// Packs the arguments for activeLayers. With the defaults no variable is set, no path is a link
// and no driver is known, so a test states only what it is about.
base::LayerEvidence evidence(std::vector<std::string> mapped, Environment environment = {},
                             std::map<std::string, std::string> links = {}, std::vector<std::string> drivers = {}) {
    // The braces fill the first two members by position, so this line depends on their order in
    // LayerEvidence.
    base::LayerEvidence e{std::move(mapped), std::move(drivers)};
    // The map is captured by value because the callback leaves with the returned object, after the
    // parameters are gone. The optional keeps an unset variable apart from one set to an empty
    // string, a difference that the Optimus case further down relies on.
    e.variable = [environment](const std::string& name) -> std::optional<std::string> {
        const auto value = environment.find(name);
        return value == environment.end() ? std::nullopt : std::optional<std::string>(value->second);
    };
    // An empty string is the answer for a path that has no link.
    e.resolved = [links](const std::string& path) {
        const auto link = links.find(path);
        return link == links.end() ? std::string() : link->second;
    };
    return e;
}

// Runs the installed manifests against different sets of mapped files. Installing or asking for a
// layer is not enough; its library must be mapped too.
TEST(VulkanLayers, AreThoseWhoseLibraryIsLoaded) {
    const std::string lib = "/usr/lib/x86_64-linux-gnu/";
    // Asks for all the explicit layers at once, so that in the table below only the mapped files
    // decide. VK_LAYER_recorder is asked for as well, which makes both of its manifests eligible
    // and tests that they merge into one entry.
    const Environment asked = {
        {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation:VK_LAYER_MESA_overlay:VK_LAYER_own:VK_LAYER_recorder"}};
    struct Case {
        const char* what;
        std::vector<std::string> mapped;
        std::vector<ActiveLayer> active;
    };
    // The third field of an expected layer is the mapped file, not the library text of the
    // manifest. After a bare name a version such as ".so.1" is accepted, but ".so_old" is not.
    // Implicit layers come first even when their library was mapped later, as the case with
    // validation shows.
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
    // No links or drivers are passed, so matching rests on the names and paths alone.
    for (const auto& c : cases)
        EXPECT_EQ(base::activeLayers(installed, evidence(c.mapped, asked)), c.active) << c.what;
    // An explicit layer not asked for is not active, its library mapped or not.
    EXPECT_EQ(base::activeLayers(installed, evidence({lib + "libVkLayer_khronos_validation.so"})),
              std::vector<ActiveLayer>{});
    // The same mapped file as just before, now with a loader filter whose pattern matches the
    // layer's name. It shows that the empty result above came from the missing request and not
    // from the path.
    EXPECT_EQ(
        base::activeLayers(installed, evidence({lib + "libVkLayer_khronos_validation.so"},
                                               {{"VK_LOADER_LAYERS_ENABLE", "*KHRONOS*"}})),
        (std::vector<ActiveLayer>{{"VK_LAYER_KHRONOS_validation", false, lib + "libVkLayer_khronos_validation.so"}}));
}

// The dynamic linker maps a symbolic link's target, and expands $LIB and
// $ORIGIN; the loader's own tokens stand for folders.
TEST(VulkanLayers, LibrariesAreMatchedThroughLinksAndTheLinkersTokens) {
    const std::string lib = "/usr/lib/x86_64-linux-gnu/";
    // Keys are the paths under which a library would be opened, values the files that then appear
    // in the maps.
    const std::map<std::string, std::string> links = {
        {lib + "libGLX_nvidia.so.0", lib + "libGLX_nvidia.so.535.154.05"},
        {"/opt/v/libVkLayer_renamed.so", lib + "libVkLayer_khronos_validation.so"},
        {lib + "libVkLayer_tool.so", lib + "libVkLayer_tool.so.2.1"}};
    // Follows the same contract as the callback in evidence. Capturing by reference is enough
    // here, as the map lives as long as the test.
    const auto resolved = [&](const std::string& path) {
        const auto link = links.find(path);
        return link == links.end() ? std::string() : link->second;
    };
    struct Case {
        std::string library, mapped;
        bool expected;
    };
    // A bare name matches a differently named file only if the link of that name in the file's own
    // folder leads there, so the copy in /opt/nvidia fails. $LIB may stand for one folder, as in
    // lib64, or for two, as in lib/x86_64-linux-gnu, but the text around it must fit exactly: /opt
    // instead of /usr, or an added ".1", is no match. $ORIGIN needs some folder in front of the
    // file name.
    const Case cases[] = {
        {"libGLX_nvidia.so.0", lib + "libGLX_nvidia.so.535.154.05", true},
        {"libGLX_nvidia.so.0", "/opt/nvidia/libGLX_nvidia.so.535.154.05", false},
        {"libVkLayer_tool.so", lib + "libVkLayer_tool.so.2.1", true},
        {"/opt/v/libVkLayer_renamed.so", lib + "libVkLayer_khronos_validation.so", true},
        {"/opt/v/libVkLayer_renamed.so", "/opt/v/libVkLayer_renamed.so", true},
        {"/opt/v/libVkLayer_other.so", lib + "libVkLayer_khronos_validation.so", false},
        {"/usr/$LIB/libVkLayer_x.so", lib + "libVkLayer_x.so", true},
        {"/usr/${LIB}/libVkLayer_x.so", "/usr/lib64/libVkLayer_x.so", true},
        {"/usr/$LIB/libVkLayer_x.so", "/opt/lib/libVkLayer_x.so", false},
        {"/usr/$LIB/libVkLayer_x.so", lib + "libVkLayer_y.so", false},
        {"/usr/$LIB/libVkLayer_x.so", lib + "libVkLayer_x.so.1", false},
        {"$ORIGIN/libVkLayer_tool.so", lib + "libVkLayer_tool.so.2.1", true},
        {"$ORIGIN/../lib/libVkLayer_z.so", "/opt/z/bin/../lib/libVkLayer_z.so", true},
        {"$ORIGIN/libVkLayer_tool.so", "libVkLayer_tool.so", false},
    };
    // These cases carry no label, so a failure prints the pair of paths instead.
    for (const auto& c : cases)
        EXPECT_EQ(base::libraryIsMapped(c.library, c.mapped, resolved), c.expected) << c.library << " " << c.mapped;
    // A manifest keeps the tokens as written: the linker expands them.
    const auto parsed = base::parseLayerManifest(
        manifest(R"({"name": "VK_LAYER_x", "library_path": "$ORIGIN/libVkLayer_x.so"})"), "/opt/x", true);
    // Guards the access to parsed[0] below.
    ASSERT_EQ(parsed.size(), 1u);
    // The value contains a slash but does not start with one, so the rule for relative paths would
    // otherwise turn it into /opt/x/$ORIGIN/libVkLayer_x.so.
    EXPECT_EQ(parsed[0].library, "$ORIGIN/libVkLayer_x.so");
}

// Which of several manifests naming one library is active, meta layers
// and the override layer, and a layer in a driver's library.
TEST(VulkanLayers, AreThoseTheLoaderEnabled) {
    const std::string lib = "/usr/lib/x86_64-linux-gnu/";
    const std::string validation = lib + "libVkLayer_khronos_validation.so";
    const std::string nvidia = lib + "libGLX_nvidia.so.535.154.05";
    // Sends each layer through the real parser, so its components and environment conditions are
    // read as they would be from disk. If a manifest is rejected, at(0) throws instead of reading
    // from an empty vector. The folder has no effect on the results, since no library here is a
    // relative path.
    const auto parsed = [](const std::string& layer, bool implicit) {
        return base::parseLayerManifest(manifest(layer), "/etc/vulkan/implicit_layer.d", implicit).at(0);
    };
    // The order matters twice: the check below takes the override layer by index 3, and the
    // expected results list layers in this order within each group.
    const std::vector<LayerManifest> manifests = {
        parsed(R"({"name": "VK_LAYER_KHRONOS_validation", "library_path": "libVkLayer_khronos_validation.so"})", false),
        // Validation under another name, through a link to the same library.
        parsed(R"({"name": "VK_LAYER_renamed", "library_path": "/opt/v/libVkLayer_renamed.so"})", false),
        parsed(R"({"name": "VK_LAYER_meta", "component_layers": ["VK_LAYER_KHRONOS_validation"]})", false),
        // The configurator's override layer switches validation on.
        parsed(R"({"name": "VK_LAYER_LUNARG_override", "component_layers": ["VK_LAYER_KHRONOS_validation"],
                   "override_paths": ["/opt/sdk/explicit_layer.d"],
                   "disable_environment": {"DISABLE_VK_LAYER_LUNARG_override": "1"}})",
               true),
        parsed(R"({"name": "VK_LAYER_NV_optimus", "library_path": "libGLX_nvidia.so.0",
                   "disable_environment": {"DISABLE_LAYER_NV_OPTIMUS_1": ""}})",
               true),
        parsed(R"({"name": "VK_LAYER_opt_in", "library_path": "libGLX_nvidia.so.0",
                   "enable_environment": {"ENABLE_OPT_IN": "1"}})",
               true),
    };
    // The override layer's own search folders must survive parsing as well, apart from its
    // components.
    EXPECT_EQ(manifests[3].overridePaths, std::vector<std::string>{"/opt/sdk/explicit_layer.d"});
    // Through these links both the driver's short name and the renamed validation layer lead to
    // files that the cases list as mapped.
    const std::map<std::string, std::string> links = {{lib + "libGLX_nvidia.so.0", nvidia},
                                                      {"/opt/v/libVkLayer_renamed.so", validation}};
    // The first driver is also the library of VK_LAYER_NV_optimus and VK_LAYER_opt_in. Its mapping
    // may be owed to the driver alone, so the variables and filters have to tell whether either
    // layer is on.
    const std::vector<std::string> drivers = {"libGLX_nvidia.so.0", "libvulkan_lvp.so"};
    // The override layer is implicit and therefore on unless this variable is set. Without it, a
    // mapped validation library would be reported through the override layer in cases that test
    // something else.
    const Environment noOverride = {{"DISABLE_VK_LAYER_LUNARG_override", "1"}};
    struct Case {
        const char* what;
        std::vector<std::string> mapped;
        Environment environment;
        std::vector<ActiveLayer> active;
    };
    // A meta layer has no library, so it is reported with the file of its component, and only when
    // that component is loaded. Validation enabled by the override layer is listed as implicit
    // although its own manifest is explicit, because it takes the flag of the layer that switched
    // it on. A disabling variable counts even when its value is empty.
    const std::vector<Case> cases = {
        {"validation asked for under another name: not under its own",
         {validation},
         {{"VK_INSTANCE_LAYERS", "VK_LAYER_renamed"}, {"DISABLE_VK_LAYER_LUNARG_override", "1"}},
         {{"VK_LAYER_renamed", false, validation}}},
        {"validation through an explicit meta layer",
         {validation},
         {{"VK_INSTANCE_LAYERS", "VK_LAYER_meta"}, {"DISABLE_VK_LAYER_LUNARG_override", "1"}},
         {{"VK_LAYER_KHRONOS_validation", false, validation}, {"VK_LAYER_meta", false, validation}}},
        {"validation through the override layer, which the loader enables",
         {validation},
         {},
         {{"VK_LAYER_KHRONOS_validation", true, validation}, {"VK_LAYER_LUNARG_override", true, validation}}},
        {"the override layer disabled: validation mapped proves nothing", {validation}, noOverride, {}},
        {"the override layer enabled, its component not loaded", {lib + "libvulkan.so.1"}, {}, {}},
        {"a layer in a driver's library, by its rules", {nvidia}, noOverride, {{"VK_LAYER_NV_optimus", true, nvidia}}},
        {"... disabled by its variable",
         {nvidia},
         {{"DISABLE_LAYER_NV_OPTIMUS_1", ""}, {"DISABLE_VK_LAYER_LUNARG_override", "1"}},
         {}},
        {"... by the loader's filter", {nvidia}, {{"VK_LOADER_LAYERS_DISABLE", "~implicit~"}}, {}},
        {"... and one waiting for its variable",
         {nvidia},
         {{"ENABLE_OPT_IN", "1"}, {"DISABLE_VK_LAYER_LUNARG_override", "1"}},
         {{"VK_LAYER_NV_optimus", true, nvidia}, {"VK_LAYER_opt_in", true, nvidia}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base::activeLayers(manifests, evidence(c.mapped, c.environment, links, drivers)), c.active) << c.what;
}

// Compares whole lists, because the position of a folder is part of the result.
TEST(VulkanLayers, AreSearchedForWhereTheLoaderLooks) {
    // Feeds the search from a map instead of the process environment, so variables set on the
    // machine cannot change the lists.
    const auto paths = [](const Environment& environment) {
        return base::layerSearchPaths([&](const std::string& name) -> std::optional<std::string> {
            const auto value = environment.find(name);
            return value == environment.end() ? std::nullopt : std::optional<std::string>(value->second);
        });
    };
    // With HOME alone, the XDG variables take their standard defaults: .config and .local/share
    // below HOME, /etc/xdg, and the two share folders under /usr.
    const auto defaults = paths({{"HOME", "/home/u"}});
    EXPECT_EQ(
        defaults.implicitFolders,
        (std::vector<std::string>{"/home/u/.config/vulkan/implicit_layer.d", "/etc/xdg/vulkan/implicit_layer.d",
                                  "/etc/vulkan/implicit_layer.d", "/home/u/.local/share/vulkan/implicit_layer.d",
                                  "/usr/local/share/vulkan/implicit_layer.d", "/usr/share/vulkan/implicit_layer.d"}));
    // A spot check that the explicit list ends in the same base folder with its own suffix.
    EXPECT_EQ(defaults.explicitFolders.back(), "/usr/share/vulkan/explicit_layer.d");

    // HOME is left out, so no per-user configuration folder appears. The empty element in
    // "/s1::/s2" must be skipped, and VK_LAYER_PATH names a standard folder on purpose to provoke
    // a duplicate.
    const auto set = paths({{"XDG_CONFIG_DIRS", "/c1:/c2"},
                            {"XDG_DATA_HOME", "/d"},
                            {"XDG_DATA_DIRS", "/s1::/s2"},
                            {"VK_LAYER_PATH", "/explicit:/etc/vulkan/explicit_layer.d"},
                            {"VK_ADD_LAYER_PATH", "/added.json"},
                            {"VK_IMPLICIT_LAYER_PATH", "/implicit"},
                            {"VK_ADD_IMPLICIT_LAYER_PATH", "/added-implicit"}});
    // Folders from the loader's own variables come before the standard ones and are used as given,
    // without the vulkan/implicit_layer.d suffix.
    EXPECT_EQ(set.implicitFolders,
              (std::vector<std::string>{"/implicit", "/added-implicit", "/c1/vulkan/implicit_layer.d",
                                        "/c2/vulkan/implicit_layer.d", "/etc/vulkan/implicit_layer.d",
                                        "/d/vulkan/implicit_layer.d", "/s1/vulkan/implicit_layer.d",
                                        "/s2/vulkan/implicit_layer.d"}));
    // /etc/vulkan/explicit_layer.d keeps its earlier place from VK_LAYER_PATH and does not return
    // between /c2 and /d, where the implicit list has its counterpart. /added.json shows that an
    // entry may also be a single file.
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
    // Reads the stream to its end, since files under /proc report a size of zero and cannot be
    // read by their length.
    maps << mapsFile.rdbuf();
    std::string libc;
    for (const auto& file : base::mappedFiles(maps.str()))
        if (fs::path(file).filename().string().rfind("libc.so", 0) == 0)
            libc = file;
    // Without a mapped C library the fixture would have nothing to point to. The maps are printed
    // to show what was loaded instead.
    ASSERT_FALSE(libc.empty()) << maps.str();

    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("apiduel-layers-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same id may have left, because create_symlink fails if
    // the link already exists.
    fs::remove_all(folder);
    fs::create_directories(folder / "manifests");
    fs::create_symlink(libc, folder / "libVkLayer_fixture.so");
    // The temporary stream closes at the end of the statement, so the manifest is complete on disk
    // before the layers are read. Its relative path leads from manifests up to the link, which
    // leads on to the C library.
    std::ofstream(folder / "manifests" / "fixture.json")
        << manifest(R"({"name": "VK_LAYER_fixture", "library_path": "../libVkLayer_fixture.so"})");
    // A file without the .json ending beside the manifest must not disturb the result.
    std::ofstream(folder / "manifests" / "notes.txt") << "not a manifest";
    const char* before = std::getenv("VK_ADD_IMPLICIT_LAYER_PATH");
    // Copies the value, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string saved = before ? before : "";
    setenv("VK_ADD_IMPLICIT_LAYER_PATH", (folder / "manifests").c_str(), 1);
    // The variable has to be set by now, and is put back right afterwards because the environment
    // is shared with the other tests of the process.
    const auto active = base::activeVulkanLayers();
    if (before)
        setenv("VK_ADD_IMPLICIT_LAYER_PATH", saved.c_str(), 1);
    else
        unsetenv("VK_ADD_IMPLICIT_LAYER_PATH");
    fs::remove_all(folder);
    // The reported path is the link's target as it stands in the maps, not the path of the link.
    EXPECT_EQ(active, (std::vector<ActiveLayer>{{"VK_LAYER_fixture", true, libc}}));
}

} // namespace
