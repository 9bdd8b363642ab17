// A device library for lxdev's end-to-end tests: small exports whose results show how arguments arrived.

#include "lx/base.h"

LX_EXPORT intptr_t Add(intptr_t a, intptr_t b) {
    return a + b;
}

// -1 for a null pointer, so a test can tell null from an empty string.
LX_EXPORT intptr_t StrLen(const WCHAR* s) {
    if (!s) return -1;
    intptr_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Each argument weighted by its position, so arguments that arrive in the wrong slot change the sum.
LX_EXPORT intptr_t Weighted8(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f,
                             intptr_t g, intptr_t h) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

// The first code unit of a string, to check that text arrives as UTF-16.
LX_EXPORT intptr_t FirstUnit(const WCHAR* s) {
    return s ? intptr_t(s[0]) : -1;
}
