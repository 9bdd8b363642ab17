// A stand-in for the outside lxhwDep.dll of the hardware keyboard hook's tests. Its record is a plain
// static on purpose: the hook procedure calls it from whichever process the platform runs the hook in.
#include "lxhwdep.h"

#include <vector>

namespace {

std::vector<LxhwDepCall>& Calls() {
    static std::vector<LxhwDepCall> calls;
    return calls;
}

}  // namespace

LX_EXPORT int ProcessKeybdMessage(HWND target, int code, WPARAM message, KBDLLHOOKSTRUCT* record) noexcept {
    try {
        Calls().push_back({target, code, message, record->vkCode, record->scanCode});
    } catch (...) {
    }
    return record->vkCode == VK_F9 ? 1 : 0;
}

LX_EXPORT BOOL DepCall(int index, LxhwDepCall* out) noexcept {
    if (index < 0 || size_t(index) >= Calls().size() || !out) return FALSE;
    *out = Calls()[size_t(index)];
    return TRUE;
}
