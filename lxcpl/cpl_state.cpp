/*
 * Holds the applet's shared state and derives from the registry, string resources and screen what
 * the pages need. InitState fills the state and has to run before LoadText, which takes the
 * library instance from it. Install paths are not kept there: each call reads the directory again,
 * so a changed setting takes effect at once.
 */
#include "cpl_state.h"

#include "cpl_keys.h"
#include "lx/gdi.h"
#include "lx/modules.h"
#include "lx/resources.h"
#include "lxcpl_res.h"
#include "text_format.h"

namespace lxcpl {

namespace {
lx::PerProcess<CplState> state;
}

CplState& State() {
    return *state;
}

int ReadEdition() {
    CplKey key(HKEY_LOCAL_MACHINE, kProductKey);
    if (!key.Exists(u"Mode2")) return 3;
    DWORD mode = key.Dword(u"Mode2");
    // A stored 0 or 5 gives 3, just as a missing value does.
    return mode >= 1 && mode <= 4 ? int(mode) : 3;
}

std::u16string ProductTitle(HINSTANCE instance, int edition) {
    WCHAR text[261] = {};
    switch (edition) {
        case 1:
            LoadStringW(instance, IDS_EDITION_KEYBOARD, text, 261);
            return text;
        case 4:
            LoadStringW(instance, IDS_EDITION_FULLSCREEN, text, 261);
            return text;
        case 2:
            LoadStringW(instance, IDS_EDITION_STANDARD, text, 261);
            break;
        default:
            LoadStringW(instance, IDS_EDITION_PRO, text, 261);
            break;
    }
    // The format has no space before "9.5", so any space there has to come from the loaded string.
    return FormatOne(u"Lexora %s9.5", text, 260);
}

bool ScreenIsHiRes() {
    HDC dc = GetDC(nullptr);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    return dpi >= 192;
}

void InitState(HINSTANCE instance) {
    CplState& s = State();
    s.instance = instance;
    s.edition = ReadEdition();
    // Needs the edition set just above.
    s.title = ProductTitle(instance, s.edition);
    s.hiRes = ScreenIsHiRes();
}

std::u16string InstallDir() {
    // ReadString creates the product key when it is missing, unlike the read the removal code
    // uses.
    std::u16string dir = ReadString(HKEY_CURRENT_USER, kProductKey, u"");
    return dir.empty() ? std::u16string(u"\\Program Files\\Talvero\\Lexora") : dir;
}

std::u16string JoinPath(const std::u16string& left, const std::u16string& right) {
    if (left.empty()) return right;
    if (right.empty()) return left;
    bool leftSlash = left.back() == u'\\';
    bool rightSlash = right.front() == u'\\';
    // One of the two backslashes is dropped: "\A\" and "\B" give "\A\B".
    if (leftSlash && rightSlash) return left + right.substr(1);
    if (leftSlash || rightSlash) return left + right;
    return left + u"\\" + right;
}

std::u16string InstallPath(const std::u16string& sub) {
    return JoinPath(InstallDir(), sub);
}

std::u16string LoadText(UINT id, int max) {
    std::u16string text(size_t(max) + 1, u'\0');
    int n = LoadStringW(State().instance, id, text.data(), max + 1);
    // LoadStringW's count leaves out the terminator, so the resize drops it and the unused tail; a
    // failed load gives 0 and an empty text.
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
}

}  // namespace lxcpl
