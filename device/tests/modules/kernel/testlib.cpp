// A library that records its entry-point calls in the registry and keeps a per-process counter.
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/registry.h"

namespace {
// Counts DllMain calls by reason in registry values that outlast the process, while Bump raises a
// counter held separately for each process.
struct State {
    int counter = 0;
};
lx::PerProcess<State> state;

void Count(const WCHAR* name) {
    HKEY key;
    DWORD disp;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\LexoraTest", 0, nullptr, 0, 0, nullptr, &key, &disp) != 0)
        return;
    // The zero stands when the value does not exist yet, so a first call stores 1.
    DWORD value = 0, size = sizeof(value), type = 0;
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    ++value;
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}
}  // namespace

LX_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // Indexed by the reason code, so the order must stay detach 0, attach 1, thread attach 2,
    // thread detach 3.
    static const WCHAR* const names[] = {u"ProcessDetach", u"ProcessAttach", u"ThreadAttach", u"ThreadDetach"};
    if (reason <= 3) Count(names[reason]);
    return TRUE;
}

LX_EXPORT int Add(int a, int b) { return a + b; }
LX_EXPORT int Bump() { return ++state->counter; }
// After this succeeds, ThreadAttach and ThreadDetach stop rising.
LX_EXPORT BOOL NoThreadCalls(HMODULE self) { return DisableThreadLibraryCalls(self); }
