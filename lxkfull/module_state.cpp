/*
 * Holds the module's one state record and hands out references, so every caller changes the same
 * object.
 */
#include "module_state.h"

#include "lx/modules.h"

namespace lxkfull {

namespace {
lx::PerProcess<ModuleState> gState;
}

ModuleState& State() {
    return gState.Get();
}

}  // namespace lxkfull
