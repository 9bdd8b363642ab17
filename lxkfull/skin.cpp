#include "draw.h"

namespace lxkfull {

bool LoadSkin(ModuleState&, const WCHAR*) {
    return false;
}
void FreeSkin(Skin& skin) {
    skin = Skin{};
}
COLORREF ColorFromDescriptor(std::u16string_view) {
    return kColorNotSet;
}
UINT LabelFormatFrom(std::u16string_view, std::u16string_view, UINT current) {
    return current;
}
const std::u16string* LookUp(const DescriptorList& list, std::u16string_view key) {
    for (const auto& [k, v] : list)
        if (k == key) return &v;
    return nullptr;
}

}  // namespace lxkfull
