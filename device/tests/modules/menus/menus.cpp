// A test module that only carries menus; the export lets a test see that it loaded.
#include "lx/base.h"

LX_EXPORT int MenusModuleAnswer(void) {
    return 7;
}
