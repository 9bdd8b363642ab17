// A host library that is not a device module. Mapping it would run its constructor, which leaves a mark in
// the process environment that the tests look for.
#include <cstdlib>

namespace {
[[gnu::constructor]] void MarkLoaded() {
    setenv("LX_PLAINLIB_RAN", "1", 1);
}
}  // namespace

extern "C" [[gnu::visibility("default")]] int DllMain(void*, unsigned long, void*) {
    return 1;
}
extern "C" [[gnu::visibility("default")]] int WinMain(void*, void*, char16_t*, int) {
    return 0;
}
