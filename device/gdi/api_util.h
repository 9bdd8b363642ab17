// The one place where the drawing layer's C++ results turn into the platform's return values.
#pragma once

#include <new>

#include "lx/errors.h"

namespace lx::gdi {

// Runs one exported call; an exception becomes `failed` with the matching last error.
template <class R, class F>
R Guarded(R failed, F&& call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return failed;
}

template <class R>
R Fail(R result, DWORD error) {
    SetLastError(error);
    return result;
}

}  // namespace lx::gdi
