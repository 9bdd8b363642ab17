// libFuzzer target over the skin descriptor's values as the full-screen keyboard reads them: any bytes as
// lxtheme.ini, packed with two small pictures and loaded by the keyboard's own skin loading, through
// lxthm.dll in a device as the keyboard does it (the reader's entries filed by section, picture names,
// colours, the face, label alignment, indents), then the fonts made from the skin and a label drawn with it.
// Whatever the descriptor says: the keyboard's lists hold exactly the reader's entries of their sections, a
// picture is only ever loaded from a file of the extraction folder, the face fits its buffer, indents and
// label format stay in range, and nothing of the extraction is left behind.
// Build: clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Idevice/api -Idevice -Ilxkfull
//        -Icommon/layout -Icommon/thm -I/usr/include/minizip fuzz/kfull_skin_fuzz.cpp lxkfull/*.cpp
//        common/layout/*.cpp common/thm/*.cpp -lminizip -lz -Lbuild/dev/out/lib -llxdevice; it needs
//        lxthm.dll of the same build in out/modules.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../common/thm/tests/thm_fuzz_device.h"
#include "draw.h"
#include "lx/gdi.h"
#include "lx/user.h"
#include "skin_testpack.h"
#include "thm.h"

namespace {

constexpr char16_t kPackage[] = u"\\Temp\\skin.lxt";

lx::thm::fuzz::FuzzDevice& TheDevice() {
    static lx::thm::fuzz::FuzzDevice device({{lx::thm::fuzz::BuiltModule("lxthm.dll"), "Windows/lxthm.dll"}});
    return device;
}

// The pictures a skin names, by the keyboard's picture slots.
struct Slot {
    std::u16string_view key;
    size_t index;
};
constexpr std::array<Slot, lxkfull::kPictureCount> kSlots{{
    {u"background", lxkfull::kPictureBackground},
    {u"display", lxkfull::kPictureDisplay},
    {u"sym", lxkfull::kPictureIconStrip},
    {u"1", 1},
    {u"2", 2},
    {u"3", 3},
    {u"4", 4},
    {u"5", 5},
    {u"6", 6},
    {u"7", 7},
    {u"8", 8},
    {u"more", lxkfull::kPictureDisplayKey},
}};

constexpr std::array<std::u16string_view, lxkfull::kColorCount> kColorKeys{
    u"font",      u"font_push",      u"font_toddled",      u"font_shadow",
    u"font_spec", u"font_spec_push", u"font_spec_toddled", u"font_spec_shadow",
};

// The reader's entries of one section as (key, value) pairs, in file order.
lxkfull::DescriptorList SectionOf(const lx::thm::DescriptorTable& table, std::u16string_view section) {
    lxkfull::DescriptorList list;
    for (const auto& e : table.entries)
        if (e.section == section) list.emplace_back(e.key, e.value);
    return list;
}

// Whether a picture named so could be one of the package's: the same two pictures in a folder of their own,
// asked through the device's file system (whose name rules the keyboard relies on).
bool NamesAPackagePicture(const std::u16string* value) {
    if (value == nullptr || value->empty() || value->find_first_of(u"\\/:") != std::u16string::npos)
        return false;
    const std::u16string path = u"\\Temp\\probe\\" + *value;
    return path.size() < MAX_PATH && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void CheckPictures(const std::array<HBITMAP, lxkfull::kPictureCount>& pictures, const lxkfull::Skin& skin,
                   std::u16string_view suffix) {
    for (const Slot& slot : kSlots) {
        std::u16string key(slot.key);
        key += suffix;
        if (pictures[slot.index] != nullptr && !NamesAPackagePicture(lxkfull::LookUp(skin.standard, key)))
            std::abort();
    }
}

void CheckSkin(const lxkfull::Skin& skin, const lx::thm::DescriptorTable& table) {
    if (!skin.folder.empty()) std::abort();
    if (skin.standard != SectionOf(table, u"Standard") ||
        skin.standardColors != SectionOf(table, u"Standard_Colors") ||
        skin.extended != SectionOf(table, u"Extended"))
        std::abort();
    CheckPictures(skin.normal, skin, u"");
    CheckPictures(skin.pushed, skin, u"p");
    for (size_t i = 0; i < lxkfull::kColorCount; ++i) {
        const bool given = lxkfull::LookUp(skin.standardColors, kColorKeys[i]) != nullptr;
        if (!given && skin.colors[i] != lxkfull::kColorNotSet) std::abort();
        if (skin.colors[i] > 0xFFFFFFu) std::abort();
    }
    if (skin.face.size() > size_t(LF_FACESIZE - 1)) std::abort();
    if (const std::u16string* face = lxkfull::LookUp(skin.extended, u"face"))
        if (face->compare(0, skin.face.size(), skin.face) != 0) std::abort();
    if (skin.indentHorizontal < 0 || skin.indentHorizontal > 1024 || skin.indentVertical < 0 ||
        skin.indentVertical > 1024)
        std::abort();
    if (skin.labelFormat == 0 || (skin.labelFormat & ~UINT(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)))
        std::abort();
}

// Draws a label in every way the keyboard does, with the fonts made from the skin.
void DrawWithSkin(lxkfull::ModuleState& state) {
    lxkfull::MakeFonts(state);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, 48, 24);
    HGDIOBJ old = SelectObject(dc, picture);
    const RECT rect{0, 0, 48, 24};
    for (bool pushed : {false, true})
        for (bool special : {false, true}) lxkfull::DrawLabel(state, dc, u"Ab", rect, pushed, special);
    SelectObject(dc, old);
    DeleteObject(picture);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    lxkfull::FreeFonts(state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string descriptor(reinterpret_cast<const char*>(data), size);
    lx::thm::MemoryPieceSource source(descriptor);
    lx::thm::DescriptorTable table;
    const bool read = lx::thm::ParseDescriptor(source, table) == lx::thm::kDescriptorOk;

    const std::string k = lxkfull::testpack::SolidBmp(2, 2, 0x0000FF),
                      p = lxkfull::testpack::SolidBmp(3, 1, 0xFF00);
    const std::string package =
        lxkfull::testpack::StoredZip({{"lxtheme.ini", descriptor}, {"k.bmp", k}, {"p.bmp", p}});
    TheDevice().Run([&] {
        if (!lx::thm::fuzz::WriteDeviceFile(kPackage, package.data(), package.size())) std::abort();
        // Pictures outside the extraction folder that a name must never reach.
        lx::thm::fuzz::WriteDeviceFile(u"\\Temp\\decoy.bmp", k.data(), k.size());
        lx::thm::fuzz::WriteDeviceFile(u"\\decoy.bmp", k.data(), k.size());
        CreateDirectoryW(u"\\Temp\\probe", nullptr);
        lx::thm::fuzz::WriteDeviceFile(u"\\Temp\\probe\\k.bmp", k.data(), k.size());
        lx::thm::fuzz::WriteDeviceFile(u"\\Temp\\probe\\p.bmp", p.data(), p.size());

        lxkfull::ModuleState state;
        const bool loaded = lxkfull::LoadSkin(state, kPackage);
        // The keyboard reports a descriptor read exactly when the reader delivered an entry.
        if (loaded != (read && !table.entries.empty())) std::abort();
        CheckSkin(state.skin, read ? table : lx::thm::DescriptorTable{});
        DrawWithSkin(state);
        lxkfull::FreeSkin(state.skin);

        for (const std::u16string& name : lx::thm::fuzz::ListFolder(u"\\Temp\\"))
            if (name.starts_with(u"LX")) std::abort();
    });
    return 0;
}
