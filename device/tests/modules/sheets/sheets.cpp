// A test module that only carries property page templates and tab titles.
#include "lx/base.h"

LX_EXPORT int SheetsModuleAnswer(void) {
    return 11;
}
