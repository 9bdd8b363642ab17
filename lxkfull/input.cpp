#include "input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "draw.h"
#include "keygrid.h"
#include "lx/crt.h"
#include "lx/display.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/shell.h"
#include "lx/sound.h"
#include "lx/user.h"
#include "module.h"

namespace lxkfull {

namespace {

constexpr UINT kRepeatFirstMs = 1200;
constexpr UINT kRepeatNextMs = 66;
constexpr UINT kFlashMs = 100;
constexpr DWORD kPenDownWaitMs = 30;

constexpr DWORD kGestureEnabled = 0x10000;
constexpr DWORD kGestureDeadKey = 0x20000;
constexpr uint16_t kGestureCapital = 3;

// Modifiers whose change swaps the labels, so the whole keyboard is drawn again.
constexpr uint32_t kLabelModifiers = kModShift | kModCaps | kModAltGr;

// Hardware virtual keys that the keyboard's own keys stand for.
constexpr UINT kVkShift = 0x10;
constexpr UINT kVkMenu = 0x12;
constexpr UINT kVkSpace = 0x20;
constexpr UINT kVkDelete = 0x2E;
constexpr UINT kVkLeftShift = 0xA0;
constexpr UINT kVkRightShift = 0xA1;
constexpr UINT kVkLeftMenu = 0xA4;
constexpr UINT kVkRightMenu = 0xA5;

// Keys this module sends itself carry scan code 0, keys it only passes on 0xFF; the hardware hook hands
// both on as software keys, so nothing sent here comes back as a hardware key.
constexpr BYTE kScanOwnKey = 0;
constexpr BYTE kScanPassedOn = 0xFF;

// A sound file beyond this is not a click; it is left unplayed rather than held in memory.
constexpr DWORD kMaxSoundBytes = 4u << 20;

bool IsOn(const ModuleState& state, uint32_t bits) {
    return (state.modifiers & bits) != 0;
}

DWORD ModifierWords(uint32_t modifiers) {
    DWORD words = 0;
    if (modifiers & kModCtrl) words |= kKbdCtrl;
    if (modifiers & kModAlt) words |= kKbdAlt;
    if (modifiers & kModShift) words |= kKbdShift;
    return words;
}

UINT Lower(UINT c) {
    return static_cast<UINT>(lx_towlower(static_cast<WCHAR>(c)));
}

// The control character of a letter, kept to 16 bits as the platform's characters are.
UINT ControlCharacter(UINT c) {
    return static_cast<uint16_t>(Lower(c) - 0x60);
}

void SendKeyEvent(UINT virtualKey, BYTE scan, DWORD flags) {
    // A key without a virtual key (Send, the layout key) has nothing to tell the system.
    if (virtualKey == 0) return;
    keybd_event(static_cast<BYTE>(virtualKey), scan, flags, 0);
}

void PostCharacter(const ModuleState& state, DWORD flags, UINT character) {
    UINT shift = flags;
    UINT ch = character;
    PostKeybdMessage(state.edit, 0, flags, 1, &shift, &ch);
}

std::vector<uint8_t> ReadWholeFile(const std::u16string& path) {
    std::vector<uint8_t> bytes;
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    const DWORD size = GetFileSize(file, nullptr);
    if (size != INVALID_FILE_SIZE && size > 0 && size <= kMaxSoundBytes) {
        bytes.resize(size);
        DWORD got = 0;
        if (!ReadFile(file, bytes.data(), size, &got, nullptr)) got = 0;
        bytes.resize(got);
    }
    CloseHandle(file);
    return bytes;
}

void PlayClick(ModuleState& state) {
    if (state.settings.soundEnabled == 0) return;
    if (!state.soundRead) {
        state.soundRead = true;
        try {
            state.sound = ReadWholeFile(state.settings.soundFile);
        } catch (const std::bad_alloc&) {
            state.sound.clear();
        }
    }
    if (state.sound.empty()) return;
    sndPlaySoundW(reinterpret_cast<LPCWSTR>(state.sound.data()),
                  SND_MEMORY | SND_ASYNC | SND_NODEFAULT | SND_NOSTOP);
}

// The working key of one run of the key processing: the pressed key, or the key a gesture names.
struct WorkingKey {
    KeyPos pos;
    uint32_t flags = 0;
    bool capital = false;
};

void ApplyGesture(ModuleState& state, WorkingKey& work) {
    const LONG dx = state.penCurrent.x - state.penDown.x;
    const LONG dy = state.penDown.y - state.penCurrent.y;
    if (std::max(std::labs(dx), std::labs(dy)) <= state.settings.gestureLength) return;
    const DWORD setting = state.settings.gestures[static_cast<size_t>(GestureDirection(dx, dy))];
    if (!(setting & kGestureEnabled)) return;
    const uint16_t value = static_cast<uint16_t>(setting & 0xFFFF);
    if (setting & kGestureDeadKey) {
        // Only real dead-key ids become pending; any other value is a gesture that does nothing.
        if (value > 0 && IsDeadKey(value)) state.pendingDeadKey = value;
        return;
    }
    if (value == kGestureCapital) {
        work.capital = true;
        return;
    }
    // A value beyond the named-key list is handled as a disabled gesture.
    const std::optional<KeyPos> named = NamedKey(value);
    if (!named) return;
    const Key* key = state.layout.grid.At(*named);
    if (key == nullptr) return;
    work.pos = *named;
    work.flags = key->flags;
}

// The character a character key sends: its virtual key for key-code character keys, else the first
// character of the rule's text. The rule updates `pending`.
UINT CharacterOf(const ModuleState& state, const WorkingKey& work, uint16_t& pending) {
    const std::u16string text =
        CharacterOfKey(state.layout, work.pos.row, work.pos.index, state.modifiers, pending, work.capital);
    if (work.flags & kKeyCodeCharacter) return work.flags & kKeyVirtualKeyMask;
    return text.empty() ? 0 : static_cast<UINT>(text[0]);
}

bool SendsCharacter(uint32_t flags) {
    return !(flags & kKeyFunction) || (flags & kKeyCodeCharacter);
}

}  // namespace

int GestureDirection(LONG dx, LONG dy) {
    const double angle = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
    const int sector = static_cast<int>((angle + 9.0 * std::numbers::pi / 8.0) * 4.0 / std::numbers::pi);
    return sector % 8;
}

void PenDown(ModuleState& state, POINT plane) {
    SetCapture(state.host);
    if (state.edit != nullptr && GetFocus() != state.edit) SetFocus(state.edit);
    PlayClick(state);

    state.penDown = plane;
    state.pressed = KeyAtPoint(state.layout.grid, plane.x, plane.y);
    if (!state.pressed) {
        state.pressedFlags = 0;
        return;
    }
    const Key* key = state.layout.grid.At(*state.pressed);
    state.pressedFlags = key->flags;
    state.penCurrent = plane;

    const uint32_t bits = state.pressedFlags & kKeyModifierMask;
    if (bits & kModShift) {
        if (Key* shift = state.layout.grid.At(kShiftKeyPos)) shift->flags &= ~kKeyLocked;
    }
    const bool displayKey = *state.pressed == kDisplayKeyPos;
    if (displayKey) ToggleEditBoxSize(state);

    if (!(IsOn(state, kModAlt) && (bits & kModShift))) {
        state.modifiers ^= bits;
        if (state.pressedFlags & kKeyModifier) {
            const bool pushed = IsOn(state, bits) || (displayKey && state.displayExpanded);
            if (bits & kLabelModifiers) DrawKeyboard(state);
            DrawKey(state, *state.pressed, pushed);
        } else {
            DrawKey(state, *state.pressed, true);
        }
        // A new hold starts its own dead-key record, so an earlier held dead key does not cut this one short.
        state.lastRepeatDeadKey = 0;
        SetTimer(state.host, kTimerRepeat, kRepeatFirstMs, nullptr);
    }
    Sleep(kPenDownWaitMs);
}

void PenMove(ModuleState& state, POINT plane) {
    state.penCurrent = plane;
}

void DoubleTap(ModuleState& state, POINT plane) {
    Key* shift = state.layout.grid.At(kShiftKeyPos);
    if (shift != nullptr && IsOn(state, kModShift) && !(shift->flags & kKeyLocked)) {
        shift->flags |= kKeyLocked;
        return;
    }
    PenDown(state, plane);
}

bool PenUp(ModuleState& state, POINT plane) {
    ReleaseCapture();
    state.controlPanelStarted = false;
    state.released = KeyAtPoint(state.layout.grid, state.penDown.x, state.penDown.y);
    if (!state.released) return false;
    state.penCurrent = plane;

    const bool started = ProcessKey(state, true, true, true);
    state.controlPanelStarted = started;

    KillTimer(state.host, kTimerRepeat);
    if (state.pressed && !(state.pressedFlags & kKeyModifier)) {
        DrawKey(state, *state.pressed, false);
        bool releasedSticky = false;
        for (const KeyPos& pos : state.sticky) {
            const Key* key = state.layout.grid.At(pos);
            if (key == nullptr || (key->flags & kKeyLocked)) continue;
            const uint32_t bits = key->flags & kKeyModifierMask;
            if (!IsOn(state, bits)) continue;
            SendKeyEvent(key->VirtualKey(), kScanOwnKey, kEventSilent | kEventKeyUp);
            state.modifiers &= ~bits;
            releasedSticky = true;
        }
        if (releasedSticky) DrawKeyboard(state);
    }
    if (state.edit != nullptr) InvalidateRect(state.edit, nullptr, TRUE);
    return started;
}

void OnTimer(ModuleState& state, UINT_PTR id) {
    if (id == kTimerRepeat) {
        KillTimer(state.host, kTimerRepeat);
        if (!KeyAtPoint(state.layout.grid, state.penDown.x, state.penDown.y)) return;
        ProcessKey(state, true, true, true);
        if (state.edit != nullptr) InvalidateRect(state.edit, nullptr, TRUE);
        if (state.pendingDeadKey == 0 || state.pendingDeadKey != state.lastRepeatDeadKey)
            SetTimer(state.host, kTimerRepeat, kRepeatNextMs, nullptr);
        state.lastRepeatDeadKey = state.pendingDeadKey;
    } else if (id == kTimerFlash) {
        KillTimer(state.host, kTimerFlash);
        const uint8_t key = state.flashKey;
        state.flashKey = 0;
        if (key != 0) MirrorHardwareKey(state, key, kEventKeyUp);
    }
}

bool ProcessKey(ModuleState& state, bool gestureCheck, bool downPart, bool upPart) {
    if (!state.pressed) return false;
    WorkingKey work{*state.pressed, state.pressedFlags, false};
    if (gestureCheck) ApplyGesture(state, work);
    if (state.layout.grid.At(work.pos) == nullptr) return false;

    const UINT virtualKey = work.flags & kKeyVirtualKeyMask;
    const bool eventKey = (work.flags & kKeyVirtualKeyEvent) != 0;
    // The character of the down part, kept for the up part: running the rule twice would use up or
    // change the pending dead key a second time.
    std::optional<UINT> character;

    if (downPart) {
        if (eventKey) {
            DWORD eventFlags = kEventSilent;
            if ((work.flags & kKeyModifier) && !IsOn(state, work.flags & kKeyModifierMask))
                eventFlags = kEventSilent | kEventKeyUp;
            if (IsOn(state, kModCtrl) && IsOn(state, kModAlt) && virtualKey == kVkDelete)
                PostMessageW(state.host, FULLKBD_RESET, 0, 0);
            SendKeyEvent(virtualKey, kScanOwnKey, eventFlags);
        } else if (SendsCharacter(work.flags)) {
            character = CharacterOf(state, work, state.pendingDeadKey);
            if ((work.flags & kKeyCodeCharacter) && state.pendingDeadKey != 0) {
                // Space after a dead key gives the accent itself, as the platform's own keyboards do; any
                // other key of its own code (Enter, Tab) lets the accent go and acts as itself.
                const uint16_t dead = state.pendingDeadKey;
                state.pendingDeadKey = 0;
                if (*character == u' ') character = DeadKeyDisplayChar(dead);
            }
            DWORD flags = kKbdKeyDown | ModifierWords(state.modifiers);
            if (state.pendingDeadKey != 0) flags |= kKbdDeadChar;
            if (work.flags & kKeyNoCharacter) flags |= kKbdNoChar;
            UINT ch = *character;
            if (IsOn(state, kModCtrl)) ch = ControlCharacter(ch);
            if (!IsOn(state, kModAlt)) PostCharacter(state, flags, ch);
        }
    }

    if (!upPart || (work.flags & kKeyModifier)) return false;
    if (state.pressedFlags & kKeyLayout) {
        KillTimer(state.host, kTimerRepeat);
        LayoutKeyReleased(state);
        state.pressedFlags &= ~kKeyLayout;
    }
    if (eventKey) {
        SendKeyEvent(virtualKey, kScanOwnKey, kEventSilent | kEventKeyUp);
        return false;
    }
    if (!SendsCharacter(work.flags)) return false;
    if (!character) {
        // A key-up without its key-down (a hardware key) must not touch the pending dead key.
        uint16_t pending = state.pendingDeadKey;
        character = CharacterOf(state, work, pending);
    }
    UINT ch = *character;
    DWORD flags = kKbdNoChar | ModifierWords(state.modifiers);
    const bool ctrl = IsOn(state, kModCtrl);
    const bool alt = IsOn(state, kModAlt);
    if (ctrl && alt && Lower(ch) == u'r') {
        RotateDisplay();
        return false;
    }
    if (ctrl) ch = ControlCharacter(ch);
    if (alt) {
        switch (Lower(ch)) {
            case u'k':
                PostMessageW(state.host, FULLKBD_DONE, DONE_FINISH | DONE_DISCARD | DONE_EXIT, 0);
                break;
            case u'l':
            case u's':
                StartControlPanel(state.host);
                return true;
            case u'r':
                RotateDisplay();
                ch = ControlCharacter(ch);
                flags &= ~(kKbdAlt | kKbdNoChar);
                break;
            case u'v':
                ch = u'@';
                flags &= ~(kKbdAlt | kKbdNoChar);
                break;
            default:
                break;
        }
    }
    PostCharacter(state, flags, ch);
    return false;
}

void MirrorHardwareKey(ModuleState& state, UINT virtualKey, DWORD eventFlags) {
    UINT vk = virtualKey;
    if (vk == kVkMenu && !IsOn(state, kModAltGr)) vk = kVkLeftMenu;
    if (vk == kVkShift) vk = kVkLeftShift;
    if (vk == kVkSpace && IsOn(state, kModShift | kModAltGr)) vk = kVkRightMenu;
    SystemIdleTimerReset();
    // No key is virtual key 0 (the keys without one carry 0), and the event would mean nothing.
    if (vk == 0 || vk > 0xFF) return;

    const UINT lookUp = vk == kVkRightShift ? kVkLeftShift : vk;
    const std::optional<KeyPos> found = FindKeyByVirtualKey(state.layout.grid, static_cast<uint8_t>(lookUp));
    const Key* key = found ? state.layout.grid.At(*found) : nullptr;
    if (key == nullptr) {
        SendKeyEvent(vk, kScanPassedOn, eventFlags);
        return;
    }
    // Hardware modifiers are sent as plain key events: the key on the screen only follows them.
    state.pressedFlags = key->flags & ~kKeyModifier;
    // The place goes with the flags, so that the processing below works on the key that was found.
    state.pressed = found;
    const uint32_t bits = key->flags & kKeyModifierMask;
    if (eventFlags & kEventKeyUp) {
        state.released = found;
        if (*found != kCapsKeyPos) {
            DrawKey(state, *found, false);
            state.modifiers &= ~bits;
        }
        if (bits & kLabelModifiers) DrawKeyboard(state);
        ProcessKey(state, false, false, true);
    } else {
        state.released = found;
        if (*found == kCapsKeyPos)
            state.modifiers ^= bits;
        else
            state.modifiers |= bits;
        if (bits & kLabelModifiers) DrawKeyboard(state);
        DrawKey(state, *found, true);
        ProcessKey(state, false, true, false);
    }
}

void FlashKey(ModuleState& state, UINT virtualKey, bool press) {
    if (state.flashKey != 0) {
        KillTimer(state.host, kTimerFlash);
        const uint8_t held = state.flashKey;
        state.flashKey = 0;
        MirrorHardwareKey(state, held, kEventKeyUp);
    }
    SystemIdleTimerReset();
    if (virtualKey == kVkSpace && IsOn(state, kModShift | kModAltGr)) {
        MirrorHardwareKey(state, kVkSpace, IsOn(state, kModAltGr) ? kEventKeyUp : 0);
        return;
    }
    MirrorHardwareKey(state, virtualKey, press ? 0 : kEventKeyUp);
    state.flashKey = static_cast<uint8_t>(virtualKey);
    SetTimer(state.host, kTimerFlash, kFlashMs, nullptr);
}

void RotateDisplay() {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_DISPLAYORIENTATION;
    if (ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_TEST, nullptr) != DISP_CHANGE_SUCCESSFUL)
        return;
    if (mode.dmDisplayOrientation == DMDO_90)
        mode.dmDisplayOrientation = DMDO_270;
    else if (mode.dmDisplayOrientation == DMDO_270)
        mode.dmDisplayOrientation = DMDO_90;
    mode.dmFields = DM_DISPLAYORIENTATION;
    ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_RESET, nullptr);
}

bool StartControlPanel(HWND owner) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = owner;
    info.lpVerb = u"open";
    info.lpFile = u"ctlpnl.exe";
    info.lpParameters = u"lxcpl.cpl,0";
    info.lpDirectory = u"\\windows";
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

}  // namespace lxkfull
