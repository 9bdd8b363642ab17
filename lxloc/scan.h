// Fast scans over the mapped script text: the reader spends most of its time looking for the next
// terminator, escape, line end or section mark, so these look at eight code units at a time. The vector
// types are the compiler's own, so no intrinsics header (and its C library includes) comes in after the
// platform's runtime macros.
#pragma once

#include <cstring>

#include "lx/base.h"

namespace lxloc {

#if defined(__SSE2__)
namespace simd {
typedef short Units __attribute__((vector_size(16)));
typedef char Bytes __attribute__((vector_size(16)));

inline Units Load(const WCHAR* p) {
    Units v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
// One bit per byte of the 16: set where the byte's top bit is.
inline unsigned Mask(Units v) {
    return unsigned(__builtin_ia32_pmovmskb128(Bytes(v)));
}
}  // namespace simd
#endif

// The first position in [p, end) holding one of units, or end.
template <WCHAR... units>
inline const WCHAR* FindFirstOf(const WCHAR* p, const WCHAR* end) {
#if defined(__SSE2__)
    while (end - p >= 8) {
        const simd::Units v = simd::Load(p);
        simd::Units hit = {};
        ((hit |= (v == short(units))), ...);
        if (unsigned mask = simd::Mask(hit)) return p + (__builtin_ctz(mask) >> 1);
        p += 8;
    }
#endif
    while (p < end && ((*p != units) && ...)) ++p;
    return p;
}

}  // namespace lxloc
