// The kbdlayouts section and its layouts hook: after the section's typed value lines, the product's layout
// files are registered and the active layouts become the sixteen layout-slot input methods.
#include <string>

#include "lx/files.h"
#include "sections_regional.h"
#include "script.h"

#include "layout_names.h"

namespace lxloc {

namespace {

constexpr const WCHAR* kProductKey = u"SOFTWARE\\Talvero\\Lexora";
constexpr const WCHAR* kActiveKey = u"SOFTWARE\\Talvero\\Lexora\\Active";
constexpr const WCHAR* kLayoutsKey = u"SOFTWARE\\Talvero\\Lexora\\Layouts";
constexpr const WCHAR* kRecognizerClass = u"CLSID\\{9e4ec451-247f-11d2-9594-204c4f4f5020}";
// The slot classes differ only in their last hexadecimal digit.
constexpr const WCHAR* kSlotClassPrefix = u"CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f502";

std::u16string SlotClass(int slot) {
    std::u16string key(kSlotClassPrefix);
    key.push_back(u"0123456789abcdef"[slot & 0xF]);
    key.push_back(u'}');
    return key;
}

// The input-method registration the input panel reads: display name and the two standard subkeys.
void RegisterInputMethod(const std::u16string& classKey, std::u16string_view displayName) {
    RegKey(HKEY_CLASSES_ROOT, classKey.c_str()).SetString(nullptr, displayName);
    RegKey(HKEY_CLASSES_ROOT, (classKey + u"\\InprocServer32").c_str()).SetString(nullptr, u"lxkbd.dll");
    RegKey(HKEY_CLASSES_ROOT, (classKey + u"\\IsSIPInputMethod").c_str()).SetString(nullptr, u"1");
}

// Records every layout file of the install directory whose two names can be read under Layouts.
void ScanLayoutFiles(ScriptContext& ctx) {
    std::u16string installDir = InstallDirectory();
    std::u16string pattern = JoinPath(installDir, u"*.ppk");
    if (!PathsFit(ctx, {&pattern})) return;
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        // The file name is joined literally; it never serves as a format.
        std::u16string name(found.cFileName);
        std::u16string path = JoinPath(installDir, name);
        if (!PathsFit(ctx, {&path})) continue;
        char16_t id[lxlayout::kMaxNameChars];
        char16_t text[lxlayout::kMaxNameChars];
        if (!lxlayout::ReadLayoutNameFromFile(path.c_str(), 0, id) ||
            !lxlayout::ReadLayoutNameFromFile(path.c_str(), 1, text))
            continue;
        std::u16string key = std::u16string(kLayoutsKey) + u"\\" + id;
        RegKey layout(HKEY_CURRENT_USER, key.c_str());
        layout.SetString(u"Text", text);
        layout.SetString(u"FName", name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

int LayoutsHook(ScriptContext& ctx, const WCHAR*) {
    if (!RegKey(HKEY_CURRENT_USER, kProductKey).HasValue(u"NoJotHook"))
        RegisterInputMethod(kRecognizerClass, u"Lexora Recognizer");
    ScanLayoutFiles(ctx);
    for (int slot = 0; slot < 16; ++slot) RegDeleteKeyW(HKEY_CLASSES_ROOT, SlotClass(slot).c_str());
    RegKey active(HKEY_CURRENT_USER, kActiveKey);
    for (int slot = 0; slot < 16; ++slot) {
        std::u16string valueName;
        for (char c : std::to_string(slot + 1)) valueName.push_back(char16_t(c));
        auto id = active.GetString(valueName.c_str());
        if (!id) break;
        std::u16string layoutKey = std::u16string(kLayoutsKey) + u"\\" + *id;
        std::u16string text = RegKey(HKEY_CURRENT_USER, layoutKey.c_str()).GetString(u"Text").value_or(u"");
        RegisterInputMethod(SlotClass(slot), u" " + text);
    }
    ctx.postCallback = nullptr;
    return 1;
}

}  // namespace

int SectionKbdlayouts(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    TypedValueLine(ctx, *line, "fnKbdLayouts", ctx.on != 0);
    ctx.postCallback = LayoutsHook;
    return 1;
}

}  // namespace lxloc
