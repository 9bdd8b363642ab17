// lxthm.dll: the theme package reader's three exports over the shared skin package routines. The
// extraction folder is remembered per device process, from LXTHM_Extract to LXTHM_CleanUp.

#include "lxthm.h"

#include "lx/modules.h"
#include "thm.h"

namespace {

lx::PerProcess<lx::thm::ExtractionState> gState;

}  // namespace

LX_EXPORT int LXTHM_Extract(LPCWSTR package, LPWSTR folder) noexcept {
    try {
        lx::thm::Extract(*gState, package, folder);
    } catch (...) {
        // The caller finds out through the folder's contents; the path is still terminated.
        if (folder) folder[0] = 0;
    }
    return 0;
}

LX_EXPORT int LXTHM_GetIni(LXTHM_ENTRYPROC proc) noexcept {
    try {
        lx::thm::GetIni(*gState, proc);
    } catch (...) {
    }
    return 0;
}

LX_EXPORT int LXTHM_CleanUp(void) noexcept {
    try {
        lx::thm::CleanUp(*gState);
    } catch (...) {
    }
    return 0;
}
