#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace base {

// Which Vulkan layers were active in the process: the layer libraries the
// loader has mapped, named through the layers' manifests. An implicit layer
// is one the loader enables from an implicit_layer.d manifest without being
// asked (overlays, recorders, device selectors); an explicit one was asked
// for (VK_INSTANCE_LAYERS, or the application, which apiduel never does).
// Reading what is loaded rather than evaluating the manifests' enable and
// disable rules gives what the loader did, whatever its version's rules.

// A layer a manifest declares. `library` is the manifest's library_path:
// made absolute against the manifest's folder where it names a path, kept
// as a bare file name where the dynamic linker searches for it, and kept as
// written where it holds the dynamic linker's $LIB or $ORIGIN. A meta layer
// has no library but the names of its `components` (and, for the override
// layer, the folders its components' manifests are in).
struct LayerManifest {
    std::string name;
    std::string library;
    bool implicit = false;
    std::vector<std::string> components = {};
    std::vector<std::string> overridePaths = {};
    // enable_environment: the variable and the value that enable the layer.
    std::optional<std::pair<std::string, std::string>> enableEnvironment = {};
    // disable_environment: the variable that, set, disables it.
    std::optional<std::string> disableEnvironment = {};
};

// A layer whose library is mapped into the process; `library` is the
// mapped file.
struct ActiveLayer {
    std::string name;
    bool implicit = false;
    std::string library;

    bool operator==(const ActiveLayer& other) const {
        return name == other.name && implicit == other.implicit && library == other.library;
    }
};

struct LayerSearchPaths {
    std::vector<std::string> implicitFolders;
    std::vector<std::string> explicitFolders;
};

// The folders the Linux loader reads layer manifests from, given the
// environment (none for a variable that is not set): VK_LAYER_PATH,
// VK_ADD_LAYER_PATH, VK_IMPLICIT_LAYER_PATH and VK_ADD_IMPLICIT_LAYER_PATH,
// then the XDG configuration and data folders, /etc and the data folders'
// defaults. Both the overrides and the defaults are listed: a folder too
// many names nothing that is not loaded.
LayerSearchPaths layerSearchPaths(const std::function<std::optional<std::string>(const std::string&)>& variable);

// The layers of one manifest's text ("layer" or "layers"); none for text
// that is not a layer manifest. Never throws.
std::vector<LayerManifest> parseLayerManifest(const std::string& text, const std::string& manifestFolder,
                                              bool implicit);

// The paths of the files mapped into a process, from /proc/PID/maps text,
// each once in the order first mapped.
std::vector<std::string> mappedFiles(const std::string& procMaps);

// What tells which of the manifests' layers are active.
struct LayerEvidence {
    // The files mapped into the process.
    std::vector<std::string> mapped;
    // The library_path of every Vulkan driver's manifest: a layer whose
    // library is also a driver's (as some vendors' are) proves nothing by
    // being mapped.
    std::vector<std::string> driverLibraries = {};
    // The environment: VK_INSTANCE_LAYERS, VK_LOADER_LAYERS_ENABLE and
    // _DISABLE, the manifests' enable and disable variables.
    std::function<std::optional<std::string>(const std::string&)> variable = [](const std::string&) {
        return std::optional<std::string>();
    };
    // A path with its symbolic links resolved; empty where there is no such file.
    std::function<std::string(const std::string&)> resolved = [](const std::string&) { return std::string(); };
};

// Whether a library_path names this mapped file: the same path, or through
// a symbolic link (the dynamic linker maps the link's target); a bare name
// the file of that name or a versioned one (name.1), or a link of that name
// beside the mapped file; $LIB and $ORIGIN stand for any folders.
bool libraryIsMapped(const std::string& library, const std::string& mapped,
                     const std::function<std::string(const std::string&)>& resolved);

// The manifests' layers that are active, each once (implicit before
// explicit, then by name). An explicit layer only when it was asked for
// (VK_INSTANCE_LAYERS, VK_LOADER_LAYERS_ENABLE) or is a component of an
// enabled meta layer, and its library is mapped: another manifest naming
// the same library is not active. An implicit layer when its library is
// mapped. A layer whose library is a driver's by the rules alone (its
// manifest's variables and the loader's filters). An enabled meta layer
// when one of its components is active, with that component's library.
std::vector<ActiveLayer> activeLayers(const std::vector<LayerManifest>& manifests, const LayerEvidence& evidence);

// The layers active in this process now, from its environment, the
// manifests on disk and /proc/self/maps; none where they cannot be read.
// Never throws.
std::vector<ActiveLayer> activeVulkanLayers();

} // namespace base
