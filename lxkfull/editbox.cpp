#include "editbox.h"

namespace lxkfull {

bool RegisterEditBoxClass(HINSTANCE instance) {
    (void)instance;
    return false;
}

void UnregisterEditBoxClass(HINSTANCE instance) { (void)instance; }

}  // namespace lxkfull
