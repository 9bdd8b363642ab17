// Charmap: the character map, run in the caller's process until its window closes.
#include "charmap.h"
#include "lx/modules.h"

LX_EXPORT int Charmap(DWORD_PTR) noexcept {
    try {
        return lxcpl::RunCharmap();
    } catch (...) {
        return 0;
    }
}
