#include "draw.h"

namespace lxkfull {

void MakeFonts(ModuleState&) {}
void FreeFonts(ModuleState&) {}
View ViewOf(uint32_t) {
    return kViewPlain;
}
void DropViews(ModuleState&) {}
void DrawKeyboard(ModuleState&, HDC) {}
void DrawKey(ModuleState&, KeyPos, bool) {}

}  // namespace lxkfull
