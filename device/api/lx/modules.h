// Loading device modules and looking their exports up; per-process module state.
#pragma once

#include "lx/base.h"
#include "lx/errors.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002

LX_API HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
LX_API HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
LX_API BOOL FreeLibrary(HMODULE hLibModule);
LX_API FARPROC GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName);
LX_API FARPROC GetProcAddressA(HMODULE hModule, LPCSTR lpProcName);
LX_API HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
LX_API DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
LX_API BOOL DisableThreadLibraryCalls(HMODULE hLibModule);
#define LoadLibrary LoadLibraryW
#define LoadLibraryEx LoadLibraryExW
#define GetModuleHandle GetModuleHandleW
#define GetModuleFileName GetModuleFileNameW

#ifdef __cplusplus
// The platform's GetProcAddress takes a wide name; code also passes narrow literals.
inline FARPROC GetProcAddress(HMODULE h, LPCWSTR name) { return GetProcAddressW(h, name); }
inline FARPROC GetProcAddress(HMODULE h, LPCSTR name) { return GetProcAddressA(h, name); }

// State a module keeps per device process: created on first use in a process, destroyed when the module
// is freed there or the process ends. Modules keep no other mutable static state.
// The translated resource library of a loaded module: null for none; set to a data-file handle, which the
// module's resource look-ups search first (0 or -1 clears it).
LX_API HMODULE GetModuleResourceLibrary(HMODULE hModule);
LX_API BOOL SetModuleResourceLibrary(HMODULE hModule, HMODULE hResLibrary);

LX_API void* lx_PerProcessGet(const void* key, void* (*create)(), void (*destroy)(void*));

namespace lx {
template <class T>
class PerProcess {
public:
    T& Get() {
        return *static_cast<T*>(lx_PerProcessGet(
            this, []() -> void* { return new T(); }, [](void* p) { delete static_cast<T*>(p); }));
    }
    T* operator->() { return &Get(); }
    T& operator*() { return Get(); }
};
}  // namespace lx
#endif
