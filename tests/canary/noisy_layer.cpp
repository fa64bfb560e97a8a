// Installed by a test as an implicit Vulkan layer in a home directory of its
// own: says on standard error that the loader loaded it, and does nothing
// else (the loader then finds no layer entry points and goes on without it).
#include <cstdio>

namespace {

__attribute__((constructor)) void announce() { std::fputs("apiduel noisy implicit layer loaded\n", stderr); }

} // namespace
