// Preloaded into the program by the sanitizer stage: opens every library in
// $APIDUEL_KEEP_LOADED (colon-separated) with RTLD_NODELETE, so that the
// drivers the program loads and unloads stay mapped until it exits.
// LeakSanitizer scans at exit; memory a driver still holds in its globals
// would otherwise be reported as leaked from an unknown module. RTLD_LOCAL
// keeps their symbols out of the program's lookups (an ICD exports
// vkGetInstanceProcAddr too, which must still come from the loader).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>

namespace {

__attribute__((constructor)) void keepLoaded() {
    const char* list = std::getenv("APIDUEL_KEEP_LOADED");
    if (!list)
        return;
    std::string libraries = list;
    std::size_t start = 0;
    while (start <= libraries.size()) {
        std::size_t end = libraries.find(':', start);
        if (end == std::string::npos)
            end = libraries.size();
        const std::string library = libraries.substr(start, end - start);
        if (!library.empty() && !dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE)) {
            std::fprintf(stderr, "keep_loaded: %s\n", dlerror());
            std::abort();
        }
        start = end + 1;
    }
}

} // namespace
