#pragma once

#include <functional>
#include <optional>
#include <string>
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
// as a bare file name where the dynamic linker searches for it.
struct LayerManifest {
    std::string name;
    std::string library;
    bool implicit = false;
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

// The manifests' layers whose library is among the mapped files, each
// layer once (implicit before explicit, then by name). A bare library name
// matches a mapped file of that name or a versioned one (name.1).
std::vector<ActiveLayer> activeLayers(const std::vector<LayerManifest>& manifests,
                                      const std::vector<std::string>& mapped);

// The layers active in this process now, from its environment, the
// manifests on disk and /proc/self/maps; none where they cannot be read.
// Never throws.
std::vector<ActiveLayer> activeVulkanLayers();

} // namespace base
