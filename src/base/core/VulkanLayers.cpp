#include "base/core/VulkanLayers.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace base {

namespace {

std::vector<std::string> pathList(const std::string& text) {
    std::vector<std::string> paths;
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ':'))
        if (!part.empty())
            paths.push_back(part);
    return paths;
}

void addOnce(std::vector<std::string>& folders, const std::string& folder) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(folder);
}

std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool loadedAs(const std::string& library, const std::string& mapped) {
    if (library.find('/') != std::string::npos)
        return library == mapped;
    const std::string name = fileName(mapped);
    return name == library || name.rfind(library + ".", 0) == 0;
}

} // namespace

LayerSearchPaths layerSearchPaths(const std::function<std::optional<std::string>(const std::string&)>& variable) {
    const auto valueOr = [&](const char* name, const std::string& otherwise) {
        const auto value = variable(name);
        return value && !value->empty() ? *value : otherwise;
    };
    const std::string home = valueOr("HOME", "");
    std::vector<std::string> bases;
    if (const auto configHome = valueOr("XDG_CONFIG_HOME", home.empty() ? "" : home + "/.config"); !configHome.empty())
        bases.push_back(configHome);
    for (const auto& folder : pathList(valueOr("XDG_CONFIG_DIRS", "/etc/xdg")))
        bases.push_back(folder);
    bases.push_back("/etc");
    if (const auto dataHome = valueOr("XDG_DATA_HOME", home.empty() ? "" : home + "/.local/share"); !dataHome.empty())
        bases.push_back(dataHome);
    for (const auto& folder : pathList(valueOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share")))
        bases.push_back(folder);

    LayerSearchPaths paths;
    for (const char* name : {"VK_IMPLICIT_LAYER_PATH", "VK_ADD_IMPLICIT_LAYER_PATH"})
        for (const auto& folder : pathList(valueOr(name, "")))
            addOnce(paths.implicitFolders, folder);
    for (const char* name : {"VK_LAYER_PATH", "VK_ADD_LAYER_PATH"})
        for (const auto& folder : pathList(valueOr(name, "")))
            addOnce(paths.explicitFolders, folder);
    for (const auto& base : bases) {
        addOnce(paths.implicitFolders, base + "/vulkan/implicit_layer.d");
        addOnce(paths.explicitFolders, base + "/vulkan/explicit_layer.d");
    }
    return paths;
}

std::vector<LayerManifest> parseLayerManifest(const std::string& text, const std::string& manifestFolder,
                                              bool implicit) {
    const auto manifest = nlohmann::json::parse(text, nullptr, false);
    if (!manifest.is_object())
        return {};
    std::vector<nlohmann::json> layers;
    if (const auto one = manifest.find("layer"); one != manifest.end())
        layers.push_back(*one);
    if (const auto many = manifest.find("layers"); many != manifest.end() && many->is_array())
        layers.insert(layers.end(), many->begin(), many->end());
    std::vector<LayerManifest> found;
    for (const auto& layer : layers) {
        if (!layer.is_object())
            continue;
        const auto name = layer.find("name");
        const auto library = layer.find("library_path");
        // A meta layer names other layers and has no library of its own.
        if (name == layer.end() || !name->is_string() || library == layer.end() || !library->is_string() ||
            library->get<std::string>().empty())
            continue;
        std::string path = library->get<std::string>();
        if (path.find('/') != std::string::npos && path.front() != '/')
            path = (std::filesystem::path(manifestFolder) / path).lexically_normal().string();
        found.push_back({name->get<std::string>(), path, implicit});
    }
    return found;
}

std::vector<std::string> mappedFiles(const std::string& procMaps) {
    std::vector<std::string> files;
    std::set<std::string> seen;
    std::istringstream lines(procMaps);
    std::string line;
    while (std::getline(lines, line)) {
        // address perms offset device inode [path]; the path may hold spaces.
        std::istringstream fields(line);
        std::string skipped;
        for (int i = 0; i < 5; ++i)
            fields >> skipped;
        std::string path;
        std::getline(fields >> std::ws, path);
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        if (path.empty() || path.front() != '/' || !seen.insert(path).second)
            continue;
        files.push_back(path);
    }
    return files;
}

std::vector<ActiveLayer> activeLayers(const std::vector<LayerManifest>& manifests,
                                      const std::vector<std::string>& mapped) {
    std::vector<ActiveLayer> active;
    for (const auto& manifest : manifests) {
        const auto loaded = std::find_if(mapped.begin(), mapped.end(),
                                         [&](const std::string& file) { return loadedAs(manifest.library, file); });
        if (loaded != mapped.end())
            active.push_back({manifest.name, manifest.implicit, *loaded});
    }
    std::stable_sort(active.begin(), active.end(), [](const ActiveLayer& a, const ActiveLayer& b) {
        return a.implicit != b.implicit ? a.implicit : a.name < b.name;
    });
    // A layer with manifests in several folders is the loader's once.
    std::set<std::string> named;
    active.erase(std::remove_if(active.begin(), active.end(),
                                [&](const ActiveLayer& layer) { return !named.insert(layer.name).second; }),
                 active.end());
    return active;
}

std::vector<ActiveLayer> activeVulkanLayers() {
    try {
        namespace fs = std::filesystem;
        const auto paths = layerSearchPaths([](const std::string& name) -> std::optional<std::string> {
            const char* value = std::getenv(name.c_str());
            return value ? std::optional<std::string>(value) : std::nullopt;
        });
        const auto readText = [](const fs::path& path) {
            std::ifstream file(path);
            std::ostringstream text;
            text << file.rdbuf();
            return text.str();
        };
        std::vector<LayerManifest> manifests;
        const auto readFolder = [&](const std::string& folder, bool implicit) {
            std::error_code error;
            std::vector<fs::path> files;
            // An override may name a manifest rather than a folder.
            if (fs::is_regular_file(folder, error))
                files.push_back(folder);
            else
                for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
                    if (entry->path().extension() == ".json")
                        files.push_back(entry->path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files)
                for (auto layer : parseLayerManifest(readText(file), file.parent_path().string(), implicit)) {
                    // Mapped files are named without symbolic links.
                    if (layer.library.front() == '/')
                        if (const auto canonical = fs::weakly_canonical(layer.library, error); !error)
                            layer.library = canonical.string();
                    manifests.push_back(layer);
                }
        };
        for (const auto& folder : paths.implicitFolders)
            readFolder(folder, true);
        for (const auto& folder : paths.explicitFolders)
            readFolder(folder, false);
        return activeLayers(manifests, mappedFiles(readText("/proc/self/maps")));
    } catch (...) {
        return {};
    }
}

} // namespace base
