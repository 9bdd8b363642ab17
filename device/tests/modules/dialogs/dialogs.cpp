// A test module that only carries dialog templates and a picture.
#include "lx/base.h"

LX_EXPORT int DialogsModuleAnswer(void) {
    return 7;
}
