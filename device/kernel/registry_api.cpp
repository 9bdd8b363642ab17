// The exported Reg* calls: argument checks and buffer handling over the calling device's Registry.
#include <cstring>
#include <new>
#include <stdexcept>

#include "kernel/device.h"
#include "kernel/handles.h"
#include "kernel/registry.h"
#include "lx/registry.h"

namespace lx {

namespace {
// The registry bound to this thread, or null when there is none. It is thread-local, so a binding
// made on one thread does not redirect calls made on another.
thread_local Registry* boundRegistry = nullptr;
}  // namespace

// A binding wins over the device: while one is set, Dev() is not called here, so this lookup does
// not depend on the thread having a device.
Registry& Reg() {
    return boundRegistry ? *boundRegistry : Dev().Reg();
}

// Saves the binding it replaces so that bindings can nest. The registry is held by pointer and
// must outlive the binding.
RegistryBinding::RegistryBinding(Registry& registry) : previous_(boundRegistry) {
    boundRegistry = &registry;
}
// Puts back what was bound before, so bindings must end in reverse order on the thread that made
// them. With A bound and then B, ending B brings A back.
RegistryBinding::~RegistryBinding() {
    boundRegistry = previous_;
}

}  // namespace lx

namespace {

// A null string becomes an empty view, because building a string view from a null pointer is
// undefined. The Registry therefore sees a null name and an empty name as the same thing.
std::u16string_view View(LPCWSTR s) {
    return s ? std::u16string_view(s) : std::u16string_view();
}

// Runs one call and maps what escapes it to an error code. The platform returns the code, and the last
// error carries it too, for callers that build their results from GetLastError.
template <class F>
LONG Guarded(F&& call) noexcept {
    LONG err;
    try {
        // The function is noexcept, so an exception that got past the handlers below would end the
        // process instead of reaching the caller.
        err = call();
    } catch (const std::bad_alloc&) {
        err = ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        err = ERROR_GEN_FAILURE;
    }
    // Success leaves the thread's last error as it was, so a nonzero last error alone does not
    // mean that this call failed.
    if (err != ERROR_SUCCESS) SetLastError(DWORD(err));
    return err;
}

// Writes text and its terminator into a buffer of room characters; false when it does not fit.
bool CopyText(std::u16string_view text, LPWSTR buffer, DWORD room) {
    // The terminator counts towards the room: "Run" needs 4 characters, and a room of 0 refuses
    // even an empty text. The test comes before the copy, so a refused buffer stays untouched.
    if (text.size() + 1 > room) return false;
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = u'\0';
    return true;
}

void ZeroTime(PFILETIME t) {
    // Keys carry no write time: the device keeps its runs repeatable.
    if (t) *t = FILETIME{0, 0};
}

}  // namespace

LX_API LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                            REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
    return Guarded([&]() -> LONG {
        // The result pointer is required, and the handle is cleared before the registry is asked,
        // so a failed call leaves null there and not a stale handle.
        if (!phkResult) return ERROR_INVALID_PARAMETER;
        *phkResult = nullptr;
        auto r = lx::Reg().CreateKey(hKey, View(lpSubKey), View(lpClass), lx::CurrentPid());
        if (!r.Ok()) return r.Error();
        *phkResult = r->key;
        // The disposition is written on success alone; after an error the caller's variable keeps
        // its old value.
        if (lpdwDisposition) *lpdwDisposition = r->created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    });
}

LX_API LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    return Guarded([&]() -> LONG {
        // Follows the same rule for the handle as RegCreateKeyExW: a null pointer is refused, and
        // after a later failure the handle reads null.
        if (!phkResult) return ERROR_INVALID_PARAMETER;
        *phkResult = nullptr;
        auto r = lx::Reg().OpenKey(hKey, View(lpSubKey), lx::CurrentPid());
        if (!r.Ok()) return r.Error();
        *phkResult = *r;
        return ERROR_SUCCESS;
    });
}

LX_API LONG RegCloseKey(HKEY hKey) {
    return Guarded([&] { return lx::Reg().CloseKey(hKey); });
}

// Doubles as a size query: with lpData null it reports the type and size, copies nothing and
// succeeds.
LX_API LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                             LPBYTE lpData, LPDWORD lpcbData) {
    return Guarded([&]() -> LONG {
        if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
        auto v = lx::Reg().QueryValue(hKey, View(lpValueName));
        if (!v.Ok()) return v.Error();
        // The type is written before the size test, so a caller that gets ERROR_MORE_DATA already
        // knows what kind of value is waiting.
        if (lpType) *lpType = v->type;
        DWORD size = DWORD(v->data.size());
        if (lpData) {
            // A 10-byte value offered a 4-byte buffer sets the count to 10 and copies nothing, so
            // the caller can allocate that much and ask again.
            if (*lpcbData < size) {
                *lpcbData = size;
                return ERROR_MORE_DATA;
            }
            // An empty value may have a null data pointer, which memcpy does not accept even for
            // zero bytes.
            if (size) std::memcpy(lpData, v->data.data(), size);
        }
        if (lpcbData) *lpcbData = size;
        return ERROR_SUCCESS;
    });
}

LX_API LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                           DWORD cbData) {
    return Guarded([&]() -> LONG {
        // A null pointer with a count of 0 passes and stores an empty value; with a nonzero count
        // there would be no bytes to read.
        if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
        std::span<const uint8_t> data(lpData, lpData ? cbData : 0);
        return lx::Reg().SetValue(hKey, View(lpValueName), dwType, data);
    });
}

LX_API LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    return Guarded([&] { return lx::Reg().DeleteValue(hKey, View(lpValueName)); });
}

LX_API LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    return Guarded([&] { return lx::Reg().DeleteKey(hKey, View(lpSubKey)); });
}

// The index picks the subkey, and the registry's own error is passed on when it has none to give,
// which is how a caller counting up from 0 learns where to stop.
LX_API LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                          LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    return Guarded([&]() -> LONG {
        if (!lpName || !lpcchName || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
        auto k = lx::Reg().EnumKey(hKey, dwIndex);
        if (!k.Ok()) return k.Error();
        // When a buffer is too small nothing is written into it; its count says the room needed.
        bool nameFits = k->name.size() + 1 <= *lpcchName;
        // Both fits are worked out before either buffer is written, so a class that does not fit
        // also holds back the name. A class that was not asked for counts as fitting.
        bool classFits = !lpClass || k->keyClass.size() + 1 <= *lpcchClass;
        if (!nameFits || !classFits) {
            // A failure reports room with the terminator and a success reports length without it:
            // for "Run" the count becomes 4 here, but 3 once the name is copied.
            if (!nameFits) *lpcchName = DWORD(k->name.size() + 1);
            if (!classFits) *lpcchClass = DWORD(k->keyClass.size() + 1);
            return ERROR_MORE_DATA;
        }
        CopyText(k->name, lpName, *lpcchName);
        *lpcchName = DWORD(k->name.size());
        if (lpClass) CopyText(k->keyClass, lpClass, *lpcchClass);
        // The class length is reported even without a class buffer, as long as the count pointer
        // is there.
        if (lpcchClass) *lpcchClass = DWORD(k->keyClass.size());
        ZeroTime(lpftLastWriteTime);
        return ERROR_SUCCESS;
    });
}

LX_API LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                          LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return Guarded([&]() -> LONG {
        if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
        auto v = lx::Reg().EnumValue(hKey, dwIndex);
        if (!v.Ok()) return v.Error();
        // The name goes out before the data is looked at. If the data then does not fit, the name
        // count already holds the bare length, so a caller must restore it to the buffer's size
        // before trying again.
        if (!CopyText(v->name, lpValueName, *lpcchValueName)) {
            *lpcchValueName = DWORD(v->name.size() + 1);
            return ERROR_MORE_DATA;
        }
        *lpcchValueName = DWORD(v->name.size());
        if (lpType) *lpType = v->type;
        DWORD size = DWORD(v->data.size());
        if (lpData) {
            if (*lpcbData < size) {
                *lpcbData = size;
                return ERROR_MORE_DATA;
            }
            if (size) std::memcpy(lpData, v->data.data(), size);
        }
        if (lpcbData) *lpcbData = size;
        return ERROR_SUCCESS;
    });
}

LX_API LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                             LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                             LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                             LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
    return Guarded([&]() -> LONG {
        if (lpClass && !lpcchClass) return ERROR_INVALID_PARAMETER;
        // One snapshot feeds the outputs below, so the counts and maximums agree with each other.
        auto info = lx::Reg().QueryInfo(hKey);
        if (!info.Ok()) return info.Error();
        // This is tested before the other outputs are filled, so ERROR_MORE_DATA leaves them
        // unwritten and changes the class count alone.
        if (lpClass && !CopyText(info->keyClass, lpClass, *lpcchClass)) {
            *lpcchClass = DWORD(info->keyClass.size() + 1);
            return ERROR_MORE_DATA;
        }
        if (lpcchClass) *lpcchClass = DWORD(info->keyClass.size());
        // The "cb" counts of names are characters without the terminator, as on the platform.
        if (lpcSubKeys) *lpcSubKeys = info->subKeys;
        if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = info->maxSubKeyChars;
        if (lpcbMaxClassLen) *lpcbMaxClassLen = info->maxClassChars;
        if (lpcValues) *lpcValues = info->values;
        if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = info->maxValueNameChars;
        // This maximum is in bytes, unlike the name and class lengths above, which are in
        // characters.
        if (lpcbMaxValueLen) *lpcbMaxValueLen = info->maxValueBytes;
        if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
        ZeroTime(lpftLastWriteTime);
        return ERROR_SUCCESS;
    });
}

LX_API LONG RegFlushKey(HKEY hKey) {
    return Guarded([&] { return lx::Reg().FlushKey(hKey); });
}
