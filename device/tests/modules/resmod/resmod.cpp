// A test module that only carries resources; the export lets a loader test call into it.
#include "lx/base.h"

LX_EXPORT int ResModAnswer(void) {
    return 42;
}
