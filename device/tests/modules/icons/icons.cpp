// A test module that carries icons and pictures; the export lets a loader test call into it.
#include "lx/base.h"

LX_EXPORT int IconsAnswer(void) {
    return 7;
}
