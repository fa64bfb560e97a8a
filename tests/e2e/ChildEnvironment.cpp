#include "ChildEnvironment.h"

#include <algorithm>

extern char** environ;

namespace e2e {

namespace {

void set(Variables& variables, const std::string& name, const std::string& value, bool addToExisting) {
    for (auto& [existingName, existingValue] : variables)
        if (existingName == name) {
            existingValue = addToExisting && !existingValue.empty() ? existingValue + ":" + value : value;
            return;
        }
    variables.emplace_back(name, value);
}

bool addsToExisting(const std::string& name) {
    return name == "ASAN_OPTIONS" || name == "UBSAN_OPTIONS" || name == "LD_PRELOAD";
}

} // namespace

const std::vector<std::string>& allowedInherited() {
    static const std::vector<std::string> names = {"PATH", "HOME", "TMPDIR",
                                                   // Mesa keeps its compiled shaders under the cache directory.
                                                   "XDG_CACHE_HOME",
                                                   // Set on processors where the installed OpenBLAS (numpy, in the
                                                   // summary script) would otherwise compute wrong results or crash.
                                                   "OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE",
                                                   // The sanitizer stage (./test.sh --sanitize).
                                                   "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS",
                                                   "APIDUEL_KEEP_LOADED"};
    return names;
}

Variables childEnvironment(const Variables& inherited, const Variables& forced, const Variables& test) {
    Variables result;
    const auto& allowed = allowedInherited();
    for (const auto& [name, value] : inherited)
        if (std::find(allowed.begin(), allowed.end(), name) != allowed.end())
            set(result, name, value, false);
    // The loader would otherwise load every layer a package or the user
    // installed as implicit; the validation layer is explicit.
    set(result, "VK_LOADER_LAYERS_DISABLE", "~implicit~", false);
    for (const auto& [name, value] : forced)
        set(result, name, value, false);
    for (const auto& [name, value] : test)
        set(result, name, value, addsToExisting(name));
    return result;
}

ExecEnvironment::ExecEnvironment(const Variables& variables) {
    for (const auto& [name, value] : variables)
        texts.push_back(name + "=" + value);
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
}

Variables currentEnvironment() {
    Variables variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            variables.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

} // namespace e2e
