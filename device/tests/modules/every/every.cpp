// A test module that only carries the every-control dialog and its pictures.
#include "lx/base.h"

LX_EXPORT int EveryModuleAnswer(void) {
    return 14;
}
