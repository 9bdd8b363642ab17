// A device program for lxdev's end-to-end tests: its exit code is the sum of the decimal numbers on its
// command line, so a test sees both that it ran and what command line it got.

#include "lx/base.h"

LX_EXPORT int WinMain(HINSTANCE, HINSTANCE, LPWSTR cmdLine, int) {
    int sum = 0, current = 0;
    for (const WCHAR* p = cmdLine; p && *p; ++p) {
        if (*p >= u'0' && *p <= u'9') {
            current = current * 10 + (*p - u'0');
        } else {
            sum += current;
            current = 0;
        }
    }
    return sum + current;
}
