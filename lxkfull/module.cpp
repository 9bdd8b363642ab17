/*
 * Runs the full-screen keyboard inside a host window: it reads settings and layouts from the
 * registry, places the edit box and acts on the host's messages. Init fills the per-process
 * ModuleState, and WindowProc ignores messages until Init has finished. Pen positions are mapped
 * to the unrotated plane the grid is scaled in, and the edit box is mapped the other way, so both
 * depend on the current orientation and client rectangle. Deinit releases what Init set up and
 * stops the message handling again.
 */
#include "module.h"

#include <algorithm>
#include <optional>
#include <string>

#include "draw.h"
#include "editbox.h"
#include "input.h"
#include "lx/gdi.h"
#include "lx/modules.h"
#include "lx/msgbox.h"
#include "lx/registry.h"
#include "lx/resources.h"
#include "lx/shell.h"
#include "lx/sip.h"
#include "lx/user.h"
#include "orientation.h"

namespace lxkfull {

namespace {

constexpr const WCHAR* kLexoraKey = u"SOFTWARE\\Talvero\\Lexora";
constexpr const WCHAR* kLxFullKey = u"SOFTWARE\\Talvero\\Lexora\\LXFull";
constexpr const WCHAR* kOptionsKey = u"SOFTWARE\\Talvero\\Lexora\\Options";
constexpr const WCHAR* kActiveKey = u"SOFTWARE\\Talvero\\Lexora\\Active";
constexpr const WCHAR* kLayoutsKey = u"SOFTWARE\\Talvero\\Lexora\\Layouts\\";

constexpr size_t kSoundFileChars = 512;
constexpr size_t kLayoutPathChars = 255;
constexpr size_t kNameChars = 255;
constexpr size_t kResetTextChars = 512;
// The largest count that may still be raised: 16 + 1 gives 17, while 17 itself goes back to 1.
constexpr int kLastLayoutBeforeWrap = 16;  // the layout key counts up to 17 before starting over at 1
constexpr WPARAM kMaxLayoutRequest = 15;   // FULLKBD_SETLAYOUT numbers above this mean "the next one"
constexpr WPARAM kSettingRedraw = 0x3002;

constexpr KeyPos kEscKeyPos{0, 0};
constexpr KeyPos kSendKeyPos{6, 3};

// The edit box's place in design units of the 320 x 240 plane.
constexpr DesignBox kEditDesignBox{56, 4, 198, 40};

// What the module keeps per process besides the shared record.
struct ModuleExtra {
    bool defaultsTaken = false;  // the screen and the default settings, once per process
    bool dpiTaken = false;
    // Set before the first load attempt, so a library that fails to load is not tried again at
    // each question; Deinit clears it.
    bool panelResourcesTried = false;
    HINSTANCE instance = nullptr;  // this library, as the process attached it
};
lx::PerProcess<ModuleExtra> gExtra;

// An HKEY_CURRENT_USER key opened with create-if-missing, closed with the object.
class RegKey {
  public:
    // A failed open leaves key_ null, which the methods below test, so callers see missing values
    // and need no error handling of their own.
    explicit RegKey(const WCHAR* path) {
        DWORD disposition = 0;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, 0, nullptr, &key_, &disposition) !=
            ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~RegKey() {
        if (key_) RegCloseKey(key_);
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    std::optional<DWORD> Dword(const WCHAR* name) const {
        if (!key_) return std::nullopt;
        DWORD value = 0, type = 0, size = sizeof value;
        // Accepts a value by its size, not its type: anything but four bytes counts as missing.
        if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                ERROR_SUCCESS ||
            size != sizeof value)
            return std::nullopt;
        return value;
    }
    // A string value cut to `maxChars` characters.
    std::optional<std::u16string> String(const WCHAR* name, size_t maxChars) const {
        if (!key_) return std::nullopt;
        // One character more than the bound leaves room for the terminator: a bound of 255 gives a
        // buffer of 512 bytes.
        std::u16string buffer(maxChars + 1, u'\0');
        DWORD type = 0, size = DWORD(buffer.size() * sizeof(WCHAR));
        LONG r = RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
        // The failed query has put the needed byte count in size, which sets the length of the
        // second buffer.
        if (r == ERROR_MORE_DATA) {
            // Longer than the bound: read it whole and keep the bounded part.
            std::u16string whole(size / sizeof(WCHAR) + 1, u'\0');
            size = DWORD(whole.size() * sizeof(WCHAR));
            if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(whole.data()), &size) !=
                ERROR_SUCCESS)
                return std::nullopt;
            buffer = whole;
        } else if (r != ERROR_SUCCESS) {
            return std::nullopt;
        }
        if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
        size_t chars = std::min<size_t>(size / sizeof(WCHAR), buffer.size());
        std::u16string value(buffer.data(), chars);
        value.resize(std::min(value.find(u'\0'), maxChars));
        return value;
    }
    bool Exists(const WCHAR* name) const {
        // Asks for neither type nor data, so a value of any type counts, even an empty one.
        return key_ && RegQueryValueExW(key_, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }
    void SetDword(const WCHAR* name, DWORD value) const {
        if (key_)
            RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }

  private:
    HKEY key_ = nullptr;
};

// The digits and the minus sign are ASCII, so each char widens to the same UTF-16 unit.
std::u16string Decimal(long long value) {
    std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

// The layout name stored under the number, when there is one.
std::optional<std::u16string> LayoutName(const RegKey& active, long long number) {
    return active.String(Decimal(number).c_str(), kNameChars);
}

void TakeScreen(ModuleState& state) {
    LONG width = GetSystemMetrics(SM_CXSCREEN);
    LONG height = GetSystemMetrics(SM_CYSCREEN);
    // Sorting the sides makes them independent of how the screen is turned: 240 x 320 and 320 x
    // 240 both give 320 and 240, and ScaleGrid always works on the wide plane.
    state.longSide = std::max(width, height);
    state.shortSide = std::min(width, height);
    state.largeScreen = width >= 640 || height >= 640;
}

void TakeDpi(ModuleState& state) {
    HDC screen = GetDC(nullptr);
    // Without a screen DC the resolution fields keep the values they had.
    if (!screen) return;
    state.dpiX = GetDeviceCaps(screen, LOGPIXELSX);
    state.dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
}

// Once per process: the screen's sides and the defaults that depend on them.
void TakeDefaults(ModuleState& state) {
    ModuleExtra& extra = gExtra.Get();
    if (extra.defaultsTaken) return;
    extra.defaultsTaken = true;
    TakeScreen(state);
    // Happens once only, so later ReadSettings calls overwrite just the values they find; a value
    // since removed from the LXFull key keeps its last setting.
    state.settings = Settings{};
    if (state.largeScreen) state.settings.gestureLength = 32;
}

bool HasDisplayPicture(const ModuleState& state) {
    // The picture takes the place of the border: callers pass the negated result as EditBoxStyle's
    // border argument.
    return state.skin.normal[kPictureDisplay] != nullptr;
}

// The edit box's normal rectangle, scaled like the grid and mapped by the orientation.
Box NormalEditBox(const ModuleState& state) {
    // Products are formed in 64 bits and divided last. With sides 640 and 480 the box 56, 4, 198,
    // 40 becomes 112, 8, 396, 80 before MapBox turns it.
    const int64_t L = state.longSide, S = state.shortSide;
    Box plane{LONG(kEditDesignBox.x * L / kDesignLongSide), LONG(kEditDesignBox.y * S / kDesignShortSide),
              LONG(kEditDesignBox.width * L / kDesignLongSide),
              LONG(kEditDesignBox.height * S / kDesignShortSide)};
    return MapBox(state.orientation, plane, state.client.right, state.client.bottom);
}

LONG EnlargeAmount(const ModuleState& state) {
    // 150 pixels at 96 dpi, rounded to nearest by the added 48: at 131 dpi, 19698 / 96 gives 205
    // where the exact value is 204.7.
    return (state.dpiX * 150 + 48) / 96;
}

// The edit box grown at the edge that lies below the text for the orientation.
Box EnlargedEditBox(const ModuleState& state) {
    Box b = NormalEditBox(state);
    const LONG grow = EnlargeAmount(state);
    // Orientations 0 and 1 grow away from the origin. For 2 and 3 the origin moves back by the
    // same amount, so the opposite edge stays where it was.
    switch (state.orientation & 3) {
        case 0:
            b.height += grow;
            break;
        case 1:
            b.width += grow;
            break;
        case 2:
            b.y -= grow;
            b.height += grow;
            break;
        default:
            b.x -= grow;
            b.width += grow;
            break;
    }
    return b;
}

Box CurrentEditBox(const ModuleState& state) {
    return state.displayExpanded ? EnlargedEditBox(state) : NormalEditBox(state);
}

HBITMAP DisplayPicture(const ModuleState& state) {
    return state.displayExpanded ? state.skin.pushed[kPictureDisplay] : state.skin.normal[kPictureDisplay];
}

// Style, picture, font and capitals of the edit box, from the state.
void StyleEditBox(ModuleState& state) {
    if (!state.edit) return;
    SetWindowLongW(
        state.edit, GWL_STYLE,
        LONG_PTR(EditBoxStyle(state.orientation, state.displayExpanded, !HasDisplayPicture(state))));
    SendMessageW(state.edit, HVEM_SETBACKGROUND, reinterpret_cast<WPARAM>(DisplayPicture(state)), 0);
    SendMessageW(state.edit, WM_SETFONT, reinterpret_cast<WPARAM>(state.editFont), TRUE);
    SendMessageW(state.edit, HVEM_SETCAPITALIZE, state.settings.capitalize, 0);
    // Sent only when both indents are nonzero; otherwise the box keeps the margins it has.
    if (state.skin.indentHorizontal && state.skin.indentVertical)
        SendMessageW(state.edit, HVEM_SETMARGINS, WPARAM(state.skin.indentHorizontal),
                     LPARAM(state.skin.indentVertical));
}

int ActiveLayoutNumber() {
    RegKey active(kActiveKey);
    // A missing value gives 0, which LoadLayout takes as the plain label characters.
    return int(active.Dword(u"Active").value_or(0));
}

// Paints the whole keyboard; the host's DC does not keep the edit box out, so the box paints again after.
void PaintAll(ModuleState& state) {
    DrawKeyboard(state, nullptr);
    if (state.edit) InvalidateRect(state.edit, nullptr, FALSE);
}

// The end-of-cycle flags of a pen-up that the key processing has seen.
WPARAM EndOfCycle(ModuleState& state, bool controlPanelStarted) {
    // Tests where the pen went down, not where it was lifted, so sliding off a key before lifting
    // still counts for that key.
    std::optional<KeyPos> key = KeyAtPoint(state.layout.grid, state.penDown.x, state.penDown.y);
    if (!key) return 0;
    WPARAM flags = 0;
    if (*key == kEscKeyPos) flags = DONE_FINISH | DONE_DISCARD;
    if (*key == kSendKeyPos) flags = DONE_FINISH;
    // Comes last because starting the control panel overrides what the key itself would ask for.
    if (controlPanelStarted) flags = DONE_FINISH | DONE_DISCARD | DONE_QUIET;
    if (flags) {
        // Read again just before closing, so a KillAfterClose changed while the keyboard was open
        // takes effect.
        ReadSettings(state);
        if (state.settings.killAfterClose) flags |= DONE_EXIT;
    }
    return flags;
}

}  // namespace

// Must run before Init, which copies the handle into the state and uses it to register the edit
// box class and create the window.
void SetInstance(HINSTANCE instance) {
    gExtra.Get().instance = instance;
}

void ReadSettings(ModuleState& state) {
    // Settles largeScreen first, which the gesture length below depends on.
    TakeDefaults(state);
    Settings& s = state.settings;
    {
        RegKey key(kLxFullKey);
        if (auto v = key.Dword(u"KillAfterClose")) s.killAfterClose = *v;
        // Font sizes are stored as an offset from 7: a stored 3 gives size 10.
        if (auto v = key.Dword(u"VKFontSize")) s.keyFontSize = LONG(*v) + 7;
        if (auto v = key.Dword(u"VKFontStyle")) s.keyFontStyle = *v;
        if (auto v = key.Dword(u"EBFontSize")) s.editFontSize = LONG(*v) + 7;
        // The stored length is meant for a small screen and doubles on a large one: 16 becomes 32.
        if (auto v = key.Dword(u"VKGestureLength")) s.gestureLength = LONG(*v) * (state.largeScreen ? 2 : 1);
        if (auto v = key.Dword(u"SoundEnabled")) s.soundEnabled = *v;
        // The registry holds a name relative to the windows directory, not a full path.
        if (auto v = key.String(u"SoundFile", kSoundFileChars)) s.soundFile = u"\\windows\\" + *v;
        if (auto v = key.Dword(u"Capitalize")) s.capitalize = *v;
    }
    RegKey options(kOptionsKey);
    // Value names count from Gesture0. Unlike the settings above, a missing one goes back to 0 at
    // each read.
    for (size_t i = 0; i < s.gestures.size(); ++i)
        s.gestures[i] = options.Dword((u"Gesture" + Decimal(static_cast<long long>(i))).c_str()).value_or(0);
}

void ChooseOrientation(ModuleState& state) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // A wide screen is always 0 and a tall one 1 or 3; a square one keeps the orientation it had.
    if (height < width) {
        state.orientation = 0;
    } else if (width < height) {
        RegKey key(kLxFullKey);
        std::optional<DWORD> choice = key.Dword(u"Orientation");
        // A missing value or 1 gives 1; any other value, 0 included, gives 3.
        state.orientation = choice && *choice != 1 ? 3 : 1;
    }
    // Refreshed even when the orientation stays the same, since the mapping of pen and edit box
    // uses the client size.
    if (state.host) GetClientRect(state.host, &state.client);
}

// Prefers the state reported by the child of the input panel's window, taken as modifier bits
// unchanged. The key states are consulted only when there is no such window.
uint32_t PanelModifiers() {
    if (HWND panel = FindWindowW(u"SipWndClass", nullptr))
        if (HWND im = GetWindow(panel, GW_CHILD)) return uint32_t(SendMessageW(im, FULLKBD_QUERYSHIFT, 0, 0));
    uint32_t modifiers = 0;
    if (GetKeyState(VK_CAPITAL)) modifiers |= kModCaps;
    if (GetKeyState(VK_SHIFT)) modifiers |= kModShift;
    if (GetKeyState(VK_LMENU)) modifiers |= kModAlt;
    if (GetKeyState(VK_RMENU)) modifiers |= kModAltGr;
    if (GetKeyState(VK_CONTROL)) modifiers |= kModCtrl;
    return modifiers;
}

// Returns 1 when the layout was read to its end or number is 0, else 0. The number becomes the
// active layout in either case.
int LoadLayout(ModuleState& state, int number) {
    state.activeLayout = number;
    DropViews(state);
    state.modifiers &= ~kKeyModifierMask;
    if (number == 0) {
        state.layout.ResetCharacters();
        return 1;
    }
    RegKey active(kActiveKey);
    std::optional<std::u16string> name = LayoutName(active, number);
    // An empty name has to stop here, as the path built below would then name the Layouts key
    // itself.
    if (!name || name->empty()) {
        state.layout.ResetCharacters();
        return 0;
    }
    RegKey layout((kLayoutsKey + *name).c_str());
    std::u16string text = layout.String(u"Text", kNameChars).value_or(u"");
    // The layout key shows at most two characters of the layout's Text: "Greek" is drawn as "Gr",
    // and a missing Text leaves it blank.
    if (Key* key = state.layout.grid.At(kLayoutKeyPos)) key->label = text.substr(0, 2);

    std::optional<std::u16string> file = layout.String(u"FName", kLayoutPathChars);
    if (!file) {
        state.layout.ResetCharacters();
        return 0;
    }
    // The folder is the Lexora key's default value, which a null name selects.
    std::u16string path = RegKey(kLexoraKey).String(nullptr, kLayoutPathChars).value_or(u"");
    // Adds a separator only when neither side brings one: "\Keys" and "a.bin" give "\Keys\a.bin",
    // while "\a.bin" is appended as it stands.
    if ((path.empty() || path.back() != u'\\') && (file->empty() || file->front() != u'\\')) path += u'\\';
    path += *file;
    if (path.size() > kLayoutPathChars) path.resize(kLayoutPathChars);
    return ReadLayoutFileFromPath(state.layout, path.c_str()).Ok() ? 1 : 0;
}

void LayoutKeyReleased(ModuleState& state) {
    RegKey active(kActiveKey);
    const long long current = active.Dword(u"Active").value_or(0);
    long long next = 1;
    // With layouts 1 to 3 stored and 3 active, 4 is missing and next stays 1.
    if (current <= kLastLayoutBeforeWrap && active.Exists(Decimal(current + 1).c_str())) next = current + 1;
    // Posted, not called, so the change runs as a later message after the key release is finished.
    // Nothing is posted when even the chosen number has no value.
    if (active.Exists(Decimal(next).c_str())) PostMessageW(state.host, FULLKBD_SETLAYOUT, WPARAM(next), 0);
}

void SetLayout(ModuleState& state, WPARAM number) {
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    RegKey active(kActiveKey);
    // The layout in force before the change, or 0 once the list has wrapped; it picks the input
    // method below, while next picks the layout.
    int index = state.activeLayout;
    if (!active.Exists(Decimal(state.activeLayout + 1LL).c_str())) {
        // Starting from 0 makes the "next one" request below come out as 1.
        state.activeLayout = 0;
        index = 0;
    }
    DropViews(state);
    PlaceEditBox(state);
    state.layout.ResetCharacters();

    // From active layout 15 a request for 16 is above the limit and resolves to 15 + 1, so the
    // layouts past 15 are reached by stepping.
    const int next = number >= 1 && number <= kMaxLayoutRequest ? int(number) : state.activeLayout + 1;
    LoadLayout(state, next);
    DrawKeyboard(state, nullptr);
    // Init and WM_ACTIVATE read this value back to load the same layout again.
    active.SetDword(u"Active", DWORD(next));

    // Only the last byte varies: moving from layout 2 to 3 selects 0x20 + 2 = 0x22.
    CLSID method{0x9e4ec450, 0x247f, 0x11d2, {0x95, 0x94, 0x20, 0x4c, 0x4f, 0x4f, 0x50, BYTE(0x20 + index)}};
    SipSetCurrentIM(&method);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

DWORD EditBoxStyle(int orientation, bool enlarged, bool border) {
    // The entries differ by orientation times 0x4000: orientation 2 adds 0x8000, turning
    // 0x50801044 into 0x50809044.
    static constexpr DWORD kNormal[kOrientationCount] = {0x50801044, 0x50805044, 0x50809044, 0x5080D044};
    // The larger box also gets a scroll bar, the vertical style 0x00200000 for 0 and 2 and the
    // horizontal 0x00100000 for 1 and 3, matching the axis it grows along.
    static constexpr DWORD kEnlarged[kOrientationCount] = {0x50A01044, 0x50905044, 0x50A09044, 0x5090D044};
    const size_t i = size_t(orientation & 3);
    DWORD style = enlarged ? kEnlarged[i] : kNormal[i];
    return border ? style : style & ~DWORD(WS_BORDER);
}

void CreateEditBox(ModuleState& state) {
    // Cleared before anything else because the picture and the rectangle are both chosen by it.
    state.displayExpanded = false;
    // Created with no size; PlaceEditBox gives it its rectangle. For a child window the menu
    // argument carries the control id.
    state.edit = CreateWindowExW(
        0, kEditBoxClass, u"", EditBoxStyle(state.orientation, false, !HasDisplayPicture(state)), 0, 0, 0, 0,
        state.host, reinterpret_cast<HMENU>(intptr_t(kEditBoxId)), state.instance, nullptr);
    if (!state.edit) return;
    StyleEditBox(state);
    PlaceEditBox(state);
}

void PlaceEditBox(ModuleState& state) {
    if (!state.edit) return;
    Box b = CurrentEditBox(state);
    MoveWindow(state.edit, b.x, b.y, b.width, b.height, TRUE);
    // Placing the box also hands it the keyboard focus, so callers need no separate step.
    SetFocus(state.edit);
}

void ToggleEditBoxSize(ModuleState& state) {
    if (!state.edit) return;
    // Flipped first, since the style, picture and rectangle below all follow the new value.
    state.displayExpanded = !state.displayExpanded;
    SetWindowLongW(
        state.edit, GWL_STYLE,
        LONG_PTR(EditBoxStyle(state.orientation, state.displayExpanded, !HasDisplayPicture(state))));
    SendMessageW(state.edit, HVEM_SETBACKGROUND, reinterpret_cast<WPARAM>(DisplayPicture(state)), 0);
    Box b = CurrentEditBox(state);
    // FALSE suppresses repainting, so the keyboard area uncovered by shrinking shows only after
    // something paints it.
    MoveWindow(state.edit, b.x, b.y, b.width, b.height, FALSE);
    SetFocus(state.edit);
}

void AskReset(ModuleState& state) {
    ModuleExtra& extra = gExtra.Get();
    if (!state.panelResources && !extra.panelResourcesTried) {
        extra.panelResourcesTried = true;
        state.panelResources = LoadLibraryExW(u"lxkbd", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    // Zero-filled, so the question still appears, with empty text, when the library or the string
    // cannot be loaded.
    WCHAR text[kResetTextChars + 1] = {};
    if (state.panelResources) LoadStringW(state.panelResources, 2, text, int(kResetTextChars + 1));
    if (MessageBoxW(state.host, text, u"LXFull", MB_SETFOREGROUND | MB_ICONERROR | MB_YESNO) == IDYES) {
        SHELLEXECUTEINFOW run{};
        run.cbSize = sizeof run;
        run.hwnd = state.host;
        run.lpFile = u"lxintl.exe";
        run.lpParameters = u"HAL";
        run.nShow = SW_SHOW;
        ShellExecuteExW(&run);
    }
    // The message box took the focus away; typing needs it back in the edit box.
    if (state.edit) SetFocus(state.edit);
}

// The steps depend on each other: settings supply the screen sides, the host window supplies the
// client rectangle, and the skin decides the edit box's border, so each comes before its user.
BOOL Init(DWORD, void** gridOut, HWND* binding) {
    ModuleState& state = State();
    ModuleExtra& extra = gExtra.Get();
    state.instance = extra.instance;
    ReadSettings(state);
    if (!extra.dpiTaken) {
        extra.dpiTaken = true;
        TakeDpi(state);
    }
    RegisterEditBoxClass(state.instance);
    // Points into the per-process state, not at a copy, so the receiver sees later layout changes
    // and must not free it.
    if (gridOut) *gridOut = &state.layout.grid;
    state.host = FindWindowW(kHostClass, kHostTitle);
    ChooseOrientation(state);
    LoadSkin(state, kSkinPackage);
    CreateEditBox(state);
    if (binding) *binding = state.edit;
    LoadLayout(state, ActiveLayoutNumber());

    DropViews(state);
    MakeFonts(state);
    // The box was created before MakeFonts ran, so it is told the font again here.
    if (state.edit) SendMessageW(state.edit, WM_SETFONT, reinterpret_cast<WPARAM>(state.editFont), TRUE);
    ScaleGrid(state.layout.grid, state.longSide, state.shortSide);
    state.sticky = BuildStickyList(state.layout.grid);
    if (state.edit) SetFocus(state.edit);
    // Follows LoadLayout, which clears the modifier bits.
    state.modifiers = PanelModifiers();
    // Set last, so messages that arrive during the setup are ignored by WindowProc.
    state.initialised = true;
    return 1;
}

// The arguments are pointers so that the host's message can be rewritten before the host goes on
// with it; the return value is 0 in every case.
LRESULT WindowProc(HWND hwnd, UINT* message, WPARAM* wParam, LPARAM* lParam) {
    ModuleState& state = State();
    if (!state.initialised || !message || !wParam || !lParam) return 0;
    // Undoes the screen's rotation, so that the pen handlers can compare the point with the grid's
    // scaled rectangles. The coordinates are read as signed, since a captured pen may leave the
    // window.
    auto plane = [&]() {
        POINT screen{GET_X_LPARAM(*lParam), GET_Y_LPARAM(*lParam)};
        return ScreenToPlane(state.orientation, screen, state.client.right, state.client.bottom);
    };
    switch (*message) {
        case WM_SIZE: {
            const int width = GetSystemMetrics(SM_CXSCREEN);
            const int height = GetSystemMetrics(SM_CYSCREEN);
            const bool odd = (state.orientation & 1) != 0;
            // Odd orientations belong to a tall screen. Only a mismatch between shape and
            // orientation needs work; other size changes are ignored.
            if ((height < width && odd) || (width < height && !odd)) {
                ChooseOrientation(state);
                DropViews(state);
                // The box's styles carry the direction its text runs in: they follow the new orientation.
                StyleEditBox(state);
                PlaceEditBox(state);
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            break;
        }
        case WM_ACTIVATE:
            // Any other value, such as activation by a click or deactivation, is left alone.
            if (*wParam != 1) break;
            ChooseOrientation(state);
            ReadSettings(state);
            state.modifiers = PanelModifiers();
            // The stored sound belongs to the settings before this activation, whose sound file
            // may have another name.
            state.sound.clear();
            state.soundRead = false;
            DropViews(state);
            MakeFonts(state);
            StyleEditBox(state);
            PlaceEditBox(state);
            // Loaded again because the Active value may have changed while the keyboard was in the
            // background.
            LoadLayout(state, ActiveLayoutNumber());
            DrawKeyboard(state, nullptr);
            InvalidateRect(hwnd, nullptr, FALSE);
            if (state.edit) InvalidateRect(state.edit, nullptr, FALSE);
            break;
        case WM_PAINT: {
            // The whole keyboard every time: the host also sends WM_PAINT when nothing is left to update,
            // and the paint DC would then draw nothing.
            PAINTSTRUCT ps{};
            // Needed although the DC goes unused: BeginPaint validates the update region, without
            // which WM_PAINT would keep coming.
            BeginPaint(hwnd, &ps);
            PaintAll(state);
            EndPaint(hwnd, &ps);
            break;
        }
        case WM_ERASEBKGND:
            // Mostly sent from inside BeginPaint: drawn through the window's own DC, and kept from the
            // host's default erase, which would wipe the keyboard again.
            PaintAll(state);
            *message = WM_NULL;
            break;
        case WM_SETTINGCHANGE:
            if (*wParam == kSettingRedraw) PaintAll(state);
            break;
        case WM_TIMER:
            if (*wParam == kTimerKilled)
                KillTimer(hwnd, kTimerKilled);
            else if (*wParam == kTimerRepeat || *wParam == kTimerFlash)
                OnTimer(state, UINT_PTR(*wParam));
            break;
        case WM_MOUSEMOVE:
            PenMove(state, plane());
            break;
        case WM_LBUTTONDOWN:
            PenDown(state, plane());
            break;
        case WM_LBUTTONDBLCLK:
            DoubleTap(state, plane());
            break;
        case WM_LBUTTONUP: {
            *wParam = 0;
            // Cleared before and after PenUp, so only a control panel started by this very pen-up
            // reaches the end-of-cycle flags.
            state.controlPanelStarted = false;
            const bool started = PenUp(state, plane()) || state.controlPanelStarted;
            state.controlPanelStarted = false;
            *wParam = EndOfCycle(state, started);
            break;
        }
        case FULLKBD_HWKEY:
            MirrorHardwareKey(state, UINT(*wParam), DWORD(*lParam) & kEventKeyUp);
            break;
        case FULLKBD_KEYFLASH:
            FlashKey(state, UINT(*wParam), (*lParam & 0x80) != 0);
            break;
        case FULLKBD_RESET:
            AskReset(state);
            break;
        case FULLKBD_SETLAYOUT:
            SetLayout(state, *wParam);
            break;
        // Handed on to the host as a pen-up with wParam unchanged, so the sender's value arrives
        // where a real pen-up carries its end-of-cycle flags.
        case FULLKBD_DONE:
            *message = WM_LBUTTONUP;
            break;
        default:
            break;
    }
    return 0;
}

BOOL Deinit() {
    ModuleState& state = State();
    FreeSkin(state.skin);
    if (state.edit) DestroyWindow(state.edit);
    state.edit = nullptr;
    DropViews(state);
    FreeFonts(state);
    state.layout.ResetCharacters();
    if (state.panelResources) FreeLibrary(state.panelResources);
    state.panelResources = nullptr;
    // Allows a later Init in the same process to load the library again. The flags for defaults
    // and dpi stay set, so those are not taken twice.
    gExtra.Get().panelResourcesTried = false;
    // Has to follow DestroyWindow, as a window class cannot be unregistered while one of its
    // windows exists.
    if (state.instance) UnregisterEditBoxClass(state.instance);
    state.initialised = false;
    return 1;
}

}  // namespace lxkfull
