/*
 * Finds which Vulkan layers are active in this process by matching the library paths in JSON
 * manifests against the files mapped into memory. activeVulkanLayers gathers the inputs: search
 * folders from the environment, the manifests in them, /proc/self/maps and the drivers' library
 * paths. activeLayers then decides from that evidence, with the environment and link resolution
 * handed in as functions, so it does not read the disk or the process itself. libraryIsMapped is
 * the one test that joins a manifest's path to a mapped file, for layers and drivers alike.
 */
#include "base/core/VulkanLayers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace base {

namespace {

// The non-empty items of a list: folders joined by ':', the loader's filters by ','.
std::vector<std::string> pathList(const std::string& text, char separator = ':') {
    std::vector<std::string> items;
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, separator))
        if (!part.empty())
            items.push_back(part);
    return items;
}

// A repeated folder keeps its first position, so the search order is that of first mention and its
// manifests are read once.
void addOnce(std::vector<std::string>& folders, const std::string& folder) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(folder);
}

std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The loader's filters: a name with '*' standing for any text.
bool globMatches(const std::string& pattern, const std::string& name) {
    // star is the position of the last '*' met, and resume is where the text it covers ends. On a
    // mismatch the star takes one more character and matching restarts just after it. With
    // "*_overlay" and "VK_overlay" the star first covers nothing, then "V", then "VK", after which
    // the rest matches. Going back to the last star alone is enough, since an earlier one could
    // not open up a better match.
    std::size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end may stand for no text, so "abc*" also matches "abc".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Whether a filter of VK_LOADER_LAYERS_ENABLE or _DISABLE names the layer.
bool filtered(const std::optional<std::string>& filters, const std::string& name, bool implicit) {
    if (!filters)
        return false;
    // The words between tildes select by kind of layer, the other items by name; one matching item
    // is enough.
    for (const auto& filter : pathList(*filters, ','))
        if (filter == "~all~" || (filter == "~implicit~" && implicit) || (filter == "~explicit~" && !implicit) ||
            globMatches(filter, name))
            return true;
    return false;
}

// The dynamic linker replaces these tokens when it loads the library, so a path holding one cannot
// be compared with a mapped path as plain text.
bool hasLinkerToken(const std::string& path) {
    return path.find("$LIB") != std::string::npos || path.find("${LIB}") != std::string::npos ||
           path.find("$ORIGIN") != std::string::npos || path.find("${ORIGIN}") != std::string::npos;
}

// A folder of a library_path with $LIB and $ORIGIN as patterns of folders.
std::regex folderPattern(const std::string& folder) {
    std::string expression;
    for (std::size_t i = 0; i < folder.size();) {
        bool token = false;
        // $ORIGIN becomes any absolute folder and $LIB one or two folder names. "/usr/$LIB/"
        // therefore fits both "/usr/lib64/" and "/usr/lib/x86_64-linux-gnu/".
        for (const char* name : {"${ORIGIN}", "$ORIGIN", "${LIB}", "$LIB"})
            if (folder.compare(i, std::strlen(name), name) == 0) {
                expression += std::string(name).find("ORIGIN") != std::string::npos ? "/.*" : "[^/]+(/[^/]+)?";
                i += std::strlen(name);
                token = true;
                break;
            }
        if (token)
            continue;
        const char c = folder[i++];
        // Punctuation is escaped so that a '.' in a folder name matches only a dot. The cast is
        // needed because isalnum is undefined for negative char values.
        expression += std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-'
                          ? std::string(1, c)
                          : std::string("\\") + c;
    }
    return std::regex(expression);
}

} // namespace

bool libraryIsMapped(const std::string& library, const std::string& mapped,
                     const std::function<std::string(const std::string&)>& resolved) {
    if (library.empty())
        return false;
    const bool tokens = hasLinkerToken(library);
    // A plain path is settled here, by equality or by its link target; the looser name rules below
    // are for bare names and paths with tokens.
    if (library.find('/') != std::string::npos && !tokens)
        return library == mapped || resolved(library) == mapped;
    const std::string name = fileName(library);
    const std::string mappedName = fileName(mapped);
    // The folder keeps its trailing slash: "/usr/lib/libfoo.so.1" splits into "/usr/lib/" and
    // "libfoo.so.1". The lookup of a link beside the file and the folder pattern both rely on it.
    const std::string mappedFolder = mapped.substr(0, mapped.size() - mappedName.size());
    // The added dot lets "libfoo.so" match "libfoo.so.1" but not "libfoo.so2". The last test
    // covers a link whose name differs from its target's, by resolving that name in the mapped
    // file's own folder.
    const bool named = mappedName == name || (!tokens && mappedName.rfind(name + ".", 0) == 0) ||
                       resolved(mappedFolder + name) == mapped;
    if (!named || !tokens)
        return named;
    // With tokens a matching name is not enough: the folder must fit as well. A path without a
    // folder part accepts any folder that $ORIGIN could stand for.
    const std::string folder = library.substr(0, library.size() - name.size());
    return std::regex_match(mappedFolder, folderPattern(folder.empty() ? "$ORIGIN/" : folder));
}

LayerSearchPaths layerSearchPaths(const std::function<std::optional<std::string>(const std::string&)>& variable) {
    // A variable that is set but empty counts as unset here, so the default applies.
    const auto valueOr = [&](const char* name, const std::string& otherwise) {
        const auto value = variable(name);
        return value && !value->empty() ? *value : otherwise;
    };
    const std::string home = valueOr("HOME", "");
    std::vector<std::string> bases;
    // Without HOME the per-user folder is left out; joining it to an empty home would give
    // "/.config" at the root.
    if (const auto configHome = valueOr("XDG_CONFIG_HOME", home.empty() ? "" : home + "/.config"); !configHome.empty())
        bases.push_back(configHome);
    for (const auto& folder : pathList(valueOr("XDG_CONFIG_DIRS", "/etc/xdg")))
        bases.push_back(folder);
    bases.push_back("/etc");
    if (const auto dataHome = valueOr("XDG_DATA_HOME", home.empty() ? "" : home + "/.local/share"); !dataHome.empty())
        bases.push_back(dataHome);
    for (const auto& folder : pathList(valueOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share")))
        bases.push_back(folder);

    // Folders named by the layer variables go in before the standard ones, so their manifests are
    // read first.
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
    // The last argument turns exceptions off: broken text gives a discarded value, which is not an
    // object and so ends in an empty list.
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
        if (name == layer.end() || !name->is_string())
            continue;
        LayerManifest entry{name->get<std::string>(), "", implicit};
        // A missing key, a value that is not an array and items that are not strings are passed
        // over, so a malformed list comes out shorter or empty instead of throwing.
        const auto texts = [&](const char* key) {
            std::vector<std::string> items;
            if (const auto list = layer.find(key); list != layer.end() && list->is_array())
                for (const auto& item : *list)
                    if (item.is_string())
                        items.push_back(item.get<std::string>());
            return items;
        };
        // A meta layer names other layers and has no library of its own.
        entry.components = texts("component_layers");
        entry.overridePaths = texts("override_paths");
        // The entry has room for one pair, so each string value visited replaces the one before
        // and the last remains.
        if (const auto enable = layer.find("enable_environment"); enable != layer.end() && enable->is_object())
            for (const auto& [variable, value] : enable->items())
                if (value.is_string())
                    entry.enableEnvironment = std::make_pair(variable, value.get<std::string>());
        if (const auto disable = layer.find("disable_environment"); disable != layer.end() && disable->is_object())
            for (const auto& item : disable->items())
                entry.disableEnvironment = item.key();
        if (library != layer.end() && library->is_string() && !library->get<std::string>().empty()) {
            entry.library = library->get<std::string>();
            // Only a relative path with a slash is joined to the manifest's folder:
            // "../../../lib/libfoo.so" in "/usr/share/vulkan/implicit_layer.d" becomes
            // "/usr/lib/libfoo.so". The ".." parts are removed as text, because mapped paths do
            // not contain them and a comparison would otherwise depend on resolving the file.
            if (entry.library.find('/') != std::string::npos && entry.library.front() != '/' &&
                entry.library.front() != '$')
                entry.library = (std::filesystem::path(manifestFolder) / entry.library).lexically_normal().string();
        } else if (entry.components.empty()) {
            // With neither a library nor components there is nothing that could show the layer to
            // be active.
            continue;
        }
        found.push_back(std::move(entry));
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
        // Skipping the padding first and then taking the rest of the line keeps spaces inside the
        // path. An anonymous mapping has nothing left here, so its path stays empty.
        std::getline(fields >> std::ws, path);
        // The kernel adds this suffix when the file was removed or replaced after it was mapped,
        // as by a package update. Without it the path still matches the manifest.
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        // This drops anonymous mappings and names such as [heap]. A library usually has several
        // mappings, one for each segment, and the set lets only the first through.
        if (path.empty() || path.front() != '/' || !seen.insert(path).second)
            continue;
        files.push_back(path);
    }
    return files;
}

std::vector<ActiveLayer> activeLayers(const std::vector<LayerManifest>& manifests, const LayerEvidence& evidence) {
    const auto& variable = evidence.variable;
    const auto enableFilters = variable("VK_LOADER_LAYERS_ENABLE");
    const auto disableFilters = variable("VK_LOADER_LAYERS_DISABLE");
    std::set<std::string> named;
    if (const auto instanceLayers = variable("VK_INSTANCE_LAYERS"))
        for (const auto& name : pathList(*instanceLayers))
            named.insert(name);
    // Whether the loader enables the layer by its rules: asked for, or
    // implicit and neither disabled by its variable or a filter nor waiting
    // for its enabling variable.
    const auto enabled = [&](const LayerManifest& layer) {
        // This comes before the disabling checks, so a layer that is asked for by name or by an
        // enable filter stays enabled even if a disable filter also matches it.
        if (named.count(layer.name) || filtered(enableFilters, layer.name, layer.implicit))
            return true;
        if (!layer.implicit || filtered(disableFilters, layer.name, layer.implicit))
            return false;
        // Being set is what counts here, even to an empty value, whereas the enabling variable
        // below must hold exactly the manifest's value.
        if (layer.disableEnvironment && variable(*layer.disableEnvironment))
            return false;
        return !layer.enableEnvironment || variable(layer.enableEnvironment->first) == layer.enableEnvironment->second;
    };
    // Layers that an enabled meta layer enables, as implicit as it is.
    std::map<std::string, bool> byMeta;
    // emplace keeps the first entry, so a component shared by two enabled meta layers takes its
    // kind from the one whose manifest comes first.
    for (const auto& meta : manifests)
        if (!meta.components.empty() && enabled(meta))
            for (const auto& component : meta.components)
                byMeta.emplace(component, meta.implicit);
    const auto mappedFile = [&](const std::string& library) {
        const auto found = std::find_if(evidence.mapped.begin(), evidence.mapped.end(), [&](const std::string& file) {
            return libraryIsMapped(library, file, evidence.resolved);
        });
        return found == evidence.mapped.end() ? std::optional<std::string>() : *found;
    };
    std::vector<ActiveLayer> active;
    for (const auto& layer : manifests) {
        // Meta layers without a library wait for the second loop, which needs the finished list of
        // active components.
        if (layer.library.empty())
            continue;
        const auto meta = byMeta.find(layer.name);
        // A component counts as implicit or explicit after its meta layer, not after the folder
        // its own manifest was found in.
        const bool implicit = meta != byMeta.end() ? meta->second : layer.implicit;
        const bool asked = meta != byMeta.end() || enabled(layer);
        const auto loaded = mappedFile(layer.library);
        // If a driver uses the same file, the mapping proves nothing and asked alone decides.
        // Otherwise an implicit layer needs only the mapping, and an explicit one needs asked too.
        // driver can be true only when loaded holds a file, so reading *loaded is valid on both
        // branches.
        const bool driver = loaded && std::any_of(evidence.driverLibraries.begin(), evidence.driverLibraries.end(),
                                                  [&](const std::string& library) {
                                                      return libraryIsMapped(library, *loaded, evidence.resolved);
                                                  });
        // A driver's library is mapped whether the layer is active or not.
        if (driver ? asked : loaded && (layer.implicit || asked))
            active.push_back({layer.name, implicit, *loaded});
    }
    for (const auto& meta : manifests) {
        if (meta.components.empty() || !enabled(meta))
            continue;
        const auto component = std::find_if(active.begin(), active.end(), [&](const ActiveLayer& layer) {
            return std::find(meta.components.begin(), meta.components.end(), layer.name) != meta.components.end();
        });
        // The library is copied into the new entry before push_back can move the vector's storage
        // and make component invalid.
        if (component != active.end())
            active.push_back({meta.name, meta.implicit, component->library});
    }
    // Implicit entries come first, so a name active as both kinds keeps its implicit entry when
    // duplicates are dropped below. Between equal entries the stable sort keeps manifest order.
    std::stable_sort(active.begin(), active.end(), [](const ActiveLayer& a, const ActiveLayer& b) {
        return a.implicit != b.implicit ? a.implicit : a.name < b.name;
    });
    // A layer with manifests in several folders is the loader's once.
    std::set<std::string> seen;
    active.erase(std::remove_if(active.begin(), active.end(),
                                [&](const ActiveLayer& layer) { return !seen.insert(layer.name).second; }),
                 active.end());
    return active;
}

std::vector<ActiveLayer> activeVulkanLayers() {
    try {
        namespace fs = std::filesystem;
        // Unset and empty must stay distinct, since a layer's disabling variable works by merely
        // being set.
        const auto variable = [](const std::string& name) -> std::optional<std::string> {
            const char* value = std::getenv(name.c_str());
            return value ? std::optional<std::string>(value) : std::nullopt;
        };
        const auto paths = layerSearchPaths(variable);
        // A file that cannot be opened gives empty text, which the JSON parser rejects, so it
        // counts as no manifest.
        const auto readText = [](const fs::path& path) {
            std::ifstream file(path);
            std::ostringstream text;
            text << file.rdbuf();
            return text.str();
        };
        // The manifests a folder holds; an override may name a manifest rather than a folder.
        const auto manifestsIn = [](const std::string& folder) {
            // The calls that take an error code make a missing or unreadable folder yield no files
            // instead of throwing, which would lose the whole result.
            std::error_code error;
            std::vector<fs::path> files;
            if (fs::is_regular_file(folder, error))
                files.push_back(folder);
            else
                for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
                    if (entry->path().extension() == ".json")
                        files.push_back(entry->path());
            // Directory order is unspecified; sorting makes the manifest order, and what depends
            // on it, repeatable.
            std::sort(files.begin(), files.end());
            return files;
        };
        std::vector<LayerManifest> manifests;
        const auto readFolder = [&](const std::string& folder, bool implicit) {
            for (const auto& file : manifestsIn(folder))
                for (auto& layer : parseLayerManifest(readText(file), file.parent_path().string(), implicit))
                    manifests.push_back(std::move(layer));
        };
        for (const auto& folder : paths.implicitFolders)
            readFolder(folder, true);
        for (const auto& folder : paths.explicitFolders)
            readFolder(folder, false);
        // The override layer's components are found in the folders it names.
        std::vector<std::string> overrideFolders;
        // The folders are copied out before any is read, because readFolder appends to manifests
        // and would invalidate this loop's iterators.
        for (const auto& layer : manifests)
            overrideFolders.insert(overrideFolders.end(), layer.overridePaths.begin(), layer.overridePaths.end());
        for (const auto& folder : overrideFolders)
            readFolder(folder, false);

        LayerEvidence evidence{mappedFiles(readText("/proc/self/maps"))};
        evidence.variable = variable;
        // The empty string returned on failure can never equal a mapped path, since those start
        // with '/'.
        evidence.resolved = [](const std::string& path) {
            std::error_code error;
            const auto canonical = fs::canonical(path, error);
            return error ? std::string() : canonical.string();
        };
        // The drivers' manifests: those the environment names, else the folders beside the layers'.
        std::vector<std::string> driverFolders;
        for (const char* name : {"VK_DRIVER_FILES", "VK_ICD_FILENAMES", "VK_ADD_DRIVER_FILES"})
            if (const auto value = variable(name))
                for (const auto& folder : pathList(*value))
                    addOnce(driverFolders, folder);
        // Either variable replaces the standard driver folders, while VK_ADD_DRIVER_FILES only
        // adds to them. The folders are derived by name: "/etc/vulkan/implicit_layer.d" gives
        // "/etc/vulkan/icd.d", and a folder without that ending is passed over.
        if (!variable("VK_DRIVER_FILES") && !variable("VK_ICD_FILENAMES"))
            for (const auto& folder : paths.implicitFolders)
                if (const auto at = folder.rfind("/implicit_layer.d"); at != std::string::npos)
                    addOnce(driverFolders, folder.substr(0, at) + "/icd.d");
        for (const auto& folder : driverFolders)
            for (const auto& file : manifestsIn(folder)) {
                const auto driver = nlohmann::json::parse(readText(file), nullptr, false);
                // contains must come before the subscript, because reading a missing key of a
                // const JSON object is undefined.
                if (!driver.is_object() || !driver.contains("ICD") || !driver["ICD"].is_object())
                    continue;
                const auto library = driver["ICD"].find("library_path");
                if (library == driver["ICD"].end() || !library->is_string() || library->get<std::string>().empty())
                    continue;
                std::string path = library->get<std::string>();
                // Relative paths are made absolute by the same rule as a layer's library, so that
                // libraryIsMapped can treat both alike.
                if (path.find('/') != std::string::npos && path.front() != '/' && path.front() != '$')
                    path = (file.parent_path() / path).lexically_normal().string();
                evidence.driverLibraries.push_back(path);
            }
        return activeLayers(manifests, evidence);
    } catch (...) {
        // To the caller a failure looks the same as a process without layers.
        return {};
    }
}

} // namespace base
