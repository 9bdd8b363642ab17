// The exported resource and version functions: thin wrappers that turn the look-ups of resources.h into
// the platform's results and last errors.
#include "lx/resources.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>
#include <exception>
#include <new>

#include "kernel/device.h"
#include "kernel/kernel.h"
#include "kernel/module_resources.h"
#include "kernel/resources.h"
#include "kernel/resources_icons.h"
#include "kernel/text.h"
#include "lx/errors.h"

namespace {

using lx::ResId;
using lx::ResourceEntry;
using lx::ResourceSet;

// Modules and translations are chosen by the loader, which puts the translation first in the chain;
// within one file the neutral language is asked for, so the file's own order decides between others.
constexpr LANGID kPreferredLanguage = 0;

// Runs an export's body so that no exception leaves it: allocation failures and anything else become
// the platform's error result.
template <class R, class F>
R Guarded(R failure, F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return failure;
}

// The translated resource library set for each module (GetModuleResourceLibrary), per device.
struct ResourceLibraries {
    std::map<uintptr_t, HMODULE> byModule;
};
const int kLibrariesKey = 0;

ResourceLibraries* Libraries() {
    lx::Device* device = lx::DevOrNull();
    if (!device) return nullptr;
    auto& slot = device->Kern().PartState(&kLibrariesKey);
    if (!slot) slot = std::make_shared<ResourceLibraries>();
    return static_cast<ResourceLibraries*>(slot.get());
}

// A null module handle names the calling process's program, as in the resource calls.
HMODULE Named(HMODULE module) {
    if (module) return module;
    auto process = lx::CurrentProcess();
    return process ? process->instance : nullptr;
}

// The translated resource library comes first, when one is set and still loaded.
std::vector<std::shared_ptr<const ResourceSet>> Chain(HMODULE module) {
    module = Named(module);
    auto chain = lx::ModuleResourceChain(module);
    ResourceLibraries* libraries = Libraries();
    if (!libraries || chain.empty()) return chain;
    auto it = libraries->byModule.find(reinterpret_cast<uintptr_t>(module));
    if (it == libraries->byModule.end()) return chain;
    auto library = lx::ModuleResourceChain(it->second);
    library.insert(library.end(), chain.begin(), chain.end());
    return library;
}

// The chain's set that holds a resource handle, if any; handles are entry addresses, so one from a
// freed module or from nowhere is refused rather than read.
const ResourceEntry* TrustedEntry(HMODULE module, HRSRC handle) {
    auto entry = reinterpret_cast<const ResourceEntry*>(handle);
    for (const auto& set : Chain(module)) {
        if (set && set->Owns(entry)) return entry;
    }
    return nullptr;
}

std::shared_ptr<const ResourceSet> VersionSetOf(LPCWSTR file) {
    if (file == nullptr || *file == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto path = lx::FindModuleHostFile(std::u16string_view(file));
    if (!path) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto set = ResourceSet::FromFile(*path);
    if (!set) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return set;
}

}  // namespace

namespace lx {
std::vector<std::shared_ptr<const ResourceSet>> ResourceLookupChain(HMODULE module) {
    return Chain(module);
}
}  // namespace lx

LX_API int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    return Guarded(0, [&]() -> int {
        if (lpBuffer == nullptr || cchBufferMax < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        auto chain = Chain(hInstance);
        lx::ChainString found = lx::StringInChain(chain, uID, kPreferredLanguage);
        std::u16string_view text = found.text.value_or(std::u16string_view());
        if (!found.text) SetLastError(found.error);
        if (cchBufferMax == 0) {
            // The platform's pointer form: the caller reads the string in place, by its length.
            if (found.text) *reinterpret_cast<const WCHAR**>(lpBuffer) = text.data();
            return static_cast<int>(text.size());
        }
        size_t n = std::min(text.size(), static_cast<size_t>(cchBufferMax) - 1);
        if (n != 0) std::memcpy(lpBuffer, text.data(), n * sizeof(WCHAR));
        lpBuffer[n] = 0;
        return static_cast<int>(n);
    });
}

LX_API HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
    return Guarded(HRSRC{nullptr}, [&]() -> HRSRC {
        auto name = ResId::FromPlatform(lpName);
        auto type = ResId::FromPlatform(lpType);
        if (!name || !type) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto chain = Chain(hModule);
        lx::ChainHit hit = lx::FindInChain(chain, *type, *name, kPreferredLanguage);
        if (hit.entry == nullptr) {
            SetLastError(hit.error);
            return nullptr;
        }
        return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(hit.entry));
    });
}

LX_API HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
    return Guarded(HGLOBAL{nullptr}, [&]() -> HGLOBAL {
        const ResourceEntry* entry = TrustedEntry(hModule, hResInfo);
        if (entry == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        // Resource data is read-only; the platform hands it out through a non-const handle all the same.
        return const_cast<uint8_t*>(entry->data.data());
    });
}

LX_API DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
    return Guarded(DWORD{0}, [&]() -> DWORD {
        const ResourceEntry* entry = TrustedEntry(hModule, hResInfo);
        if (entry == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        return static_cast<DWORD>(entry->data.size());
    });
}

LX_API LPVOID LockResource(HGLOBAL hResData) {
    return hResData;
}

LX_API BOOL FreeResource(HGLOBAL hResData) {
    return TRUE;
}

LX_API DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
    return Guarded(DWORD{0}, [&]() -> DWORD {
        if (lpdwHandle != nullptr) *lpdwHandle = 0;
        auto set = VersionSetOf(lptstrFilename);
        if (!set) return 0;
        const ResourceEntry* version = lx::FindVersionResource(*set);
        if (version == nullptr || version->data.empty()) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return 0;
        }
        return static_cast<DWORD>(version->data.size());
    });
}

LX_API BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData) {
    return Guarded(BOOL{FALSE}, [&]() -> BOOL {
        if (lpData == nullptr || dwLen == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        auto set = VersionSetOf(lptstrFilename);
        if (!set) return FALSE;
        const ResourceEntry* version = lx::FindVersionResource(*set);
        if (version == nullptr || version->data.empty()) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
        if (!lx::CopyVersionBlock(version->data, std::span<uint8_t>(static_cast<uint8_t*>(lpData), dwLen))) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        return TRUE;
    });
}

LX_API BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen) {
    return Guarded(BOOL{FALSE}, [&]() -> BOOL {
        if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The block's first word is its length; GetFileVersionInfo keeps it true to what it copied.
        uint16_t length;
        std::memcpy(&length, pBlock, sizeof length);
        std::span<const uint8_t> block(static_cast<const uint8_t*>(pBlock), length);
        std::u16string_view path(lpSubBlock);
        auto value = lx::QueryVersionValue(block, path);
        bool root = path.find_first_not_of(u'\\') == std::u16string_view::npos;
        if (!value || (root && value->bytes < sizeof(VS_FIXEDFILEINFO))) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
        // An empty value still gets a readable address: an empty string.
        static const WCHAR kEmpty[1] = {0};
        *lplpBuffer = value->bytes == 0
                          ? static_cast<void*>(const_cast<WCHAR*>(kEmpty))
                          : static_cast<void*>(const_cast<uint8_t*>(block.data() + value->offset));
        if (puLen != nullptr) *puLen = root ? sizeof(VS_FIXEDFILEINFO) : value->reportedLength;
        return TRUE;
    });
}

LX_API HMODULE GetModuleResourceLibrary(HMODULE hModule) {
    return Guarded(HMODULE{nullptr}, [&]() -> HMODULE {
        HMODULE module = Named(hModule);
        if (lx::ModuleResourceChain(module).empty()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        ResourceLibraries* libraries = Libraries();
        auto it = libraries->byModule.find(reinterpret_cast<uintptr_t>(module));
        if (it == libraries->byModule.end()) {
            SetLastError(ERROR_SUCCESS);
            return nullptr;
        }
        // A library that has been freed since no longer answers look-ups, so it is no longer the module's.
        if (lx::ModuleResourceChain(it->second).empty()) {
            libraries->byModule.erase(it);
            SetLastError(ERROR_SUCCESS);
            return nullptr;
        }
        return it->second;
    });
}

LX_API BOOL SetModuleResourceLibrary(HMODULE hModule, HMODULE hResLibrary) {
    return Guarded(BOOL{FALSE}, [&]() -> BOOL {
        HMODULE module = Named(hModule);
        if (lx::ModuleResourceChain(module).empty()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        ResourceLibraries* libraries = Libraries();
        auto key = reinterpret_cast<uintptr_t>(module);
        // The platform's record reads 0 or -1 as no library.
        if (hResLibrary == nullptr || hResLibrary == reinterpret_cast<HMODULE>(intptr_t{-1})) {
            libraries->byModule.erase(key);
            return TRUE;
        }
        if (hResLibrary == module || lx::ModuleResourceChain(hResLibrary).empty()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        libraries->byModule[key] = hResLibrary;
        return TRUE;
    });
}
