// The outside face of lxloc.dll: immediate runs, the two scheduled requests, the language switch and the
// stream-driver entry points through which the device manager loads the engine at boot.
#include <cstdio>
#include <optional>
#include <string>

#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/system.h"
#include "script.h"

namespace {

using lxloc::ScriptContext;

// The mere existence of this key carries meaning: SwitchLanguage takes its absence as first use.
// Both the Key class (by default) and lxloc::InstallDirectory create it when missing, so a test
// for it has to pass create = false.
constexpr const WCHAR* kProductKey = u"SOFTWARE\\Talvero\\Lexora";
constexpr const WCHAR* kLocKey = u"SOFTWARE\\Talvero\\Lexora\\LxLoc";
constexpr const WCHAR* kOptionsKey = u"SOFTWARE\\Talvero\\Lexora\\Options";
constexpr const WCHAR* kDriverKey = u"drivers\\BuiltIn\\lxloc";
// The device manager takes a zero from the Init entry point as a failed load, so this has to stay
// nonzero.
constexpr DWORD kDeviceContext = 1;

// The values of one request slot.
struct Slot {
    // Stores the caller's `on` as a DWORD; the presence of this value is what marks the slot as
    // requested.
    const WCHAR* scheduled;
    const WCHAR* path;
    const WCHAR* extension;
    const WCHAR* log;
};
// Two slots let a single boot undo one language and apply another: SwitchLanguage puts the off
// request in the first and the on request in the second, and BootWorker runs them in that order.
constexpr Slot kSlot1{u"LxlocScheduled", u"Path", u"Extension", u"Log"};
constexpr Slot kSlot2{u"LxlocScheduled2", u"Path2", u"Extension2", u"Log2"};

// A key opened with create-if-missing, closed with the object.
class Key {
public:
    // A key that cannot be opened leaves key_ null. The readers then report nothing found and the
    // writers do nothing, so callers can use the object without testing it.
    Key(HKEY root, const WCHAR* subkey, bool create = true) {
        LONG rc = create ? RegCreateKeyExW(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr)
                         : RegOpenKeyExW(root, subkey, 0, KEY_ALL_ACCESS, &key_);
        if (rc != ERROR_SUCCESS) key_ = nullptr;
    }
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    explicit operator bool() const { return key_ != nullptr; }
    HKEY Get() const { return key_; }

    // Present with any type other than none.
    bool HasTypedValue(const WCHAR* name) const {
        DWORD type = REG_NONE, bytes = 0;
        // With a null data pointer the query returns type and size alone, so the length of the
        // value does not matter.
        return key_ && RegQueryValueExW(key_, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
               type != REG_NONE;
    }
    bool HasValue(const WCHAR* name) const {
        DWORD type = 0, bytes = 0;
        return key_ && RegQueryValueExW(key_, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS;
    }
    std::optional<DWORD> GetDword(const WCHAR* name) const {
        // The buffer takes four bytes: a longer value fails the query, and a shorter one or one of
        // another type is turned down by the checks after it.
        DWORD type = 0, value = 0, bytes = sizeof(value);
        if (!key_ ||
            RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS ||
            type != REG_DWORD || bytes != sizeof(value))
            return std::nullopt;
        return value;
    }
    std::u16string GetString(const WCHAR* name) const {
        DWORD type = 0, bytes = 0;
        if (!key_ || RegQueryValueExW(key_, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return {};
        // Registry text may come with or without its terminator, so zeros are trimmed at the end.
        // `0409` stored with one is 10 bytes: 6 units are allocated, 5 remain after the resize and
        // 4 after the loop.
        std::u16string value(bytes / sizeof(WCHAR) + 1, u'\0');
        if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) !=
            ERROR_SUCCESS)
            return {};
        value.resize(bytes / sizeof(WCHAR));
        while (!value.empty() && value.back() == u'\0') value.pop_back();
        return value;
    }
    void SetDword(const WCHAR* name, DWORD value) const {
        if (key_) RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    }
    void SetString(const WCHAR* name, const WCHAR* value) const {
        if (!key_) return;
        size_t n = 0;
        while (value[n]) ++n;
        // The size is in bytes and counts the terminator: `LXL` is stored as 8 bytes.
        RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD((n + 1) * sizeof(WCHAR)));
    }
    void Delete(const WCHAR* name) const {
        if (key_) RegDeleteValueW(key_, name);
    }
    void Flush() const {
        if (key_) RegFlushKey(key_);
    }

private:
    HKEY key_ = nullptr;
};

// "%04x" of a language identifier.
std::u16string Hex4(DWORD lcid) {
    char text[16];
    // The zero padding matters because the text becomes a script extension: 0x409 has to give
    // `0409`, not `409`.
    std::snprintf(text, sizeof(text), "%04x", unsigned(lcid));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

HRESULT RunOne(int on, const WCHAR* script, const WCHAR* log) {
    ScriptContext ctx;
    // A null log means a run without one. Any other name has to open, or the call ends with that
    // error before the script is touched.
    if (log && !ctx.log.Open(log)) return lxloc::HResultFromLastError();
    HRESULT result = lxloc::RunScript(ctx, on, script);
    ctx.log.Close();
    return result;
}

HRESULT RunSet(int on, const WCHAR* folder, const WCHAR* extension, const WCHAR* log) {
    ScriptContext ctx;
    if (log && !ctx.log.Open(log)) return lxloc::HResultFromLastError();
    lxloc::RunScriptSet(ctx, on, folder ? folder : u"", extension ? extension : u"");
    ctx.log.Close();
    // The result of a single script goes to the log alone; a set that got past opening its log
    // reports 0 even if a script in it failed.
    return 0;
}

// At boot the device manager loads the library named in this key and builds the entry point names
// from Prefix, so `LXL` has to match the LXL_ exports below.
void WriteDriverKey() {
    Key key(HKEY_LOCAL_MACHINE, kDriverKey);
    key.SetString(u"Dll", u"lxloc.dll");
    key.SetString(u"Prefix", u"LXL");
    key.SetDword(u"Index", 1);
    key.SetDword(u"Order", 1);
    key.Flush();
}

// Stores a request for the next boot, unless the product key holds the immediate switch for this
// direction; then the set runs now, nothing is stored and the caller gets the result of that run.
HRESULT Schedule(const Slot& slot, int on, const WCHAR* folder, const WCHAR* extension, const WCHAR* log) {
    {
        Key product(HKEY_CURRENT_USER, kProductKey);
        if (product.HasTypedValue(on ? u"LxlocOnImmediate" : u"LxlocOffImmediate"))
            return RunSet(on, folder, extension, log);
    }
    // Without the driver key the library would not be loaded at boot and the stored request would
    // not be found.
    WriteDriverKey();
    Key loc(HKEY_CURRENT_USER, kLocKey);
    loc.SetDword(slot.scheduled, DWORD(on));
    // A null argument leaves the slot's value of that name as it was.
    if (folder) loc.SetString(slot.path, folder);
    if (extension) loc.SetString(slot.extension, extension);
    if (log) loc.SetString(slot.log, log);
    // Flushed here so that the request outlives a restart that follows straight after the call.
    loc.Flush();
    return 0;
}

// Runs one request slot if it is present and removes it only after its run, so a run cut short by a power
// loss is repeated in full at the next boot.
void RunScheduled(const Slot& slot) {
    DWORD direction;
    std::u16string folder, extension, log;
    {
        Key loc(HKEY_CURRENT_USER, kLocKey);
        auto scheduled = loc.GetDword(slot.scheduled);
        if (!scheduled) {
            // A value that is present but not a proper DWORD still counts as a request, with
            // direction 0 (off). LXL_Init tests for presence in the same way, so the two agree on
            // what is pending.
            if (!loc.HasValue(slot.scheduled)) return;
            scheduled = 0;
        }
        direction = *scheduled;
        folder = loc.GetString(slot.path);
        extension = loc.GetString(slot.extension);
        log = loc.GetString(slot.log);
    }
    // A missing log name is read as empty text and has to become null here, since RunSet would try
    // to open an empty name as a file.
    RunSet(int(direction), folder.c_str(), extension.c_str(), log.empty() ? nullptr : log.c_str());
    Key loc(HKEY_CURRENT_USER, kLocKey);
    for (const WCHAR* name : {slot.scheduled, slot.path, slot.extension, slot.log}) loc.Delete(name);
    loc.Flush();
}

// Slot 1 goes first so that the old language is undone before the new one is applied. An exception
// leaving a thread procedure would end the host process, so it stops here; one thrown by the first
// slot's run leaves both requests stored for the next boot.
DWORD BootWorker(LPVOID) {
    try {
        RunScheduled(kSlot1);
        RunScheduled(kSlot2);
    } catch (...) {
    }
    return 0;
}

enum class SwitchMode { Scheduled, Immediate };

// Turns the old language off and the new one on. With CurLang 0x407 and lcid 0x411, a scheduled
// switch fills slot 1 with direction 0, extension `0407` and log `LxLocOff.0407.txt`, and slot 2
// with direction 1, `0411` and `LxLocOn.0411.txt`; an immediate one runs the same two sets on the
// spot, with the LxLocImm log names.
void SwitchLanguage(DWORD lcid, SwitchMode mode) {
    DWORD oldLang = 0;
    {
        Key mui(HKEY_CURRENT_USER, u"MUI");
        // Has to be read before CurLang is overwritten further down. A missing value gives 0,
        // meaning no old language to undo.
        oldLang = mui.GetDword(u"CurLang").value_or(0);
    }
    // This test has to stay ahead of InstallDirectory and Schedule, which both create the product
    // key and would hide a first use.
    if (mode == SwitchMode::Scheduled && !Key(HKEY_CURRENT_USER, kProductKey, false)) {
        // First use on this device: the base scripts run at once, from the fixed default folder.
        RunSet(1, u"\\Program Files\\Talvero\\Lexora\\Loc", u"0409",
               u"\\Program Files\\Talvero\\Lexora\\Loc\\bstrap.txt");
    }
    std::u16string installDir = lxloc::InstallDirectory();
    std::u16string folder = lxloc::JoinPath(installDir, u"\\Loc");
    const char16_t* offLog = mode == SwitchMode::Scheduled ? u"\\Loc\\LxLocOff." : u"\\Loc\\LxLocImmOff.";
    const char16_t* onLog = mode == SwitchMode::Scheduled ? u"\\Loc\\LxLocOn." : u"\\Loc\\LxLocImmOn.";
    // 0x409 is the base language and gets no off run, even when the switch is to another language.
    if (oldLang != 0 && oldLang != 0x409) {
        std::u16string ext = Hex4(oldLang);
        std::u16string log = lxloc::JoinPath(installDir, offLog + ext + u".txt");
        if (mode == SwitchMode::Scheduled)
            Schedule(kSlot1, 0, folder.c_str(), ext.c_str(), log.c_str());
        else
            RunSet(0, folder.c_str(), ext.c_str(), log.c_str());
    }
    // An lcid of 0 selects the base language.
    DWORD newLang = lcid ? lcid : 0x409;
    std::u16string ext = Hex4(newLang);
    std::u16string log = lxloc::JoinPath(installDir, onLog + ext + u".txt");
    if (mode == SwitchMode::Scheduled)
        Schedule(kSlot2, 1, folder.c_str(), ext.c_str(), log.c_str());
    else
        RunSet(1, folder.c_str(), ext.c_str(), log.c_str());
    // Written last because the next switch reads it as the language to undo; an exception in the
    // steps above leaves the old value in place.
    Key(HKEY_CURRENT_USER, u"MUI").SetDword(u"CurLang", newLang);
    if (Key(HKEY_CURRENT_USER, kOptionsKey).GetDword(u"UseSysLang").value_or(0) != 0)
        Key(HKEY_LOCAL_MACHINE, u"MUI").SetDword(u"SysLang", newLang);
    RegFlushKey(HKEY_CURRENT_USER);
    RegFlushKey(HKEY_LOCAL_MACHINE);
}

// Runs an export's body; nothing thrown inside the engine leaves the library.
template <class Fn>
HRESULT Guarded(Fn&& fn) noexcept {
    try {
        return fn();
    } catch (...) {
        // The exports are noexcept, so an exception that got past this point would terminate the
        // calling process.
        return HRESULT(0x8007000E);  // out of memory: the only failure the engine's own code throws
    }
}

}  // namespace

LX_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) noexcept {
    // The library does nothing on thread start or exit, so those notifications are turned off.
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}

LX_EXPORT HRESULT Localize(int on, const WCHAR* script) noexcept {
    return Guarded([&] { return RunOne(on, script ? script : u"", nullptr); });
}

LX_EXPORT HRESULT LocalizeEx(int on, const WCHAR* script, const WCHAR* log) noexcept {
    // Unlike in Localize, a null log becomes an empty name here, so opening the log is still
    // attempted and its failure ends the call.
    return Guarded([&] { return RunOne(on, script ? script : u"", log ? log : u""); });
}

LX_EXPORT HRESULT LocalizePath(int on, const WCHAR* folder, const WCHAR* extension, const WCHAR* log) noexcept {
    return Guarded([&] { return RunSet(on, folder, extension, log); });
}

LX_EXPORT HRESULT ScheduleLocalize(int on, const WCHAR* folder, const WCHAR* extension, const WCHAR* log) noexcept {
    return Guarded([&] { return Schedule(kSlot1, on, folder, extension, log); });
}

LX_EXPORT HRESULT ScheduleLocalize2(int on, const WCHAR* folder, const WCHAR* extension,
                                    const WCHAR* log) noexcept {
    return Guarded([&] { return Schedule(kSlot2, on, folder, extension, log); });
}

LX_EXPORT HRESULT SwitchToLanguage(LCID lcid) noexcept {
    // The result of Guarded is dropped: callers get 0 even when the switch was cut short by an
    // exception.
    Guarded([&] {
        SwitchLanguage(lcid, SwitchMode::Scheduled);
        return HRESULT(0);
    });
    return 0;
}

LX_EXPORT HRESULT SwitchToLanguageImmediate(LCID lcid) noexcept {
    // Both script sets run on the caller's thread, so the call returns after they are done.
    Guarded([&] {
        SwitchLanguage(lcid, SwitchMode::Immediate);
        return HRESULT(0);
    });
    return 0;
}

LX_EXPORT void RegisterAsDriver() noexcept {
    Guarded([] {
        // Registers the library for loading at boot without requesting a run; with both slots
        // empty, LXL_Init starts no worker.
        WriteDriverKey();
        return HRESULT(0);
    });
}

// ---- stream-driver entry points; their arguments are the device manager's and are ignored ----

LX_EXPORT DWORD_PTR LXL_Init(DWORD_PTR, LPCVOID) noexcept {
    Guarded([] {
        // The scripts run on a thread of their own so that Init can return at once. Closing the
        // handle does not stop the thread.
        Key loc(HKEY_CURRENT_USER, kLocKey);
        if (loc.HasValue(kSlot1.scheduled) || loc.HasValue(kSlot2.scheduled)) {
            // The worker is never waited for; the device manager holds the boot until it has finished.
            if (HANDLE thread = CreateThread(nullptr, 0, BootWorker, nullptr, 0, nullptr)) CloseHandle(thread);
        }
        return HRESULT(0);
    });
    // Returned even if the check above threw or the thread could not be created, so the driver
    // still counts as loaded.
    return kDeviceContext;
}

LX_EXPORT BOOL LXL_Deinit(DWORD_PTR) noexcept { return TRUE; }
// Handing back the nonzero context makes an open succeed.
LX_EXPORT DWORD_PTR LXL_Open(DWORD_PTR context, DWORD, DWORD) noexcept { return context; }
LX_EXPORT BOOL LXL_Close(DWORD_PTR) noexcept { return TRUE; }
LX_EXPORT DWORD LXL_Read(DWORD_PTR, LPVOID, DWORD) noexcept { return 0; }
LX_EXPORT DWORD LXL_Write(DWORD_PTR, LPCVOID, DWORD) noexcept { return 0; }
// All bits set is the failure value for a seek; the stream has no position.
LX_EXPORT DWORD LXL_Seek(DWORD_PTR, LONG, DWORD) noexcept { return DWORD(-1); }
LX_EXPORT DWORD LXL_PowerUp(DWORD_PTR) noexcept { return 0; }
LX_EXPORT DWORD LXL_PowerDown(DWORD_PTR) noexcept { return 0; }
LX_EXPORT BOOL LXL_IOControl(DWORD_PTR, DWORD, PBYTE, DWORD, PBYTE, DWORD, PDWORD) noexcept { return TRUE; }
