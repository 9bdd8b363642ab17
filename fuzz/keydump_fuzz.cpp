// Fuzzes the key dump reader of lxcpl.cpl (CplReadKey): any bytes as a dump, merged into a fresh key of a
// device's registry. Whatever the input, the reader from memory and the one from a device file agree; an
// import that succeeds leaves a key that exports whole and whose export imports again; no name, data or
// class past the limits reaches the registry.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "../common/thm/tests/thm_fuzz_device.h"
#include "key_dump.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/registry.h"

namespace {

lx::thm::fuzz::FuzzDevice& Device() {
    static lx::thm::fuzz::FuzzDevice device;
    return device;
}

bool PutDeviceFile(const char16_t* path, const uint8_t* data, size_t size) {
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    bool ok = size == 0 || (WriteFile(f, data, DWORD(size), &put, nullptr) && put == size);
    CloseHandle(f);
    return ok;
}

HKEY Fresh(const char16_t* path) {
    RegDeleteKeyW(HKEY_CURRENT_USER, path);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        std::abort();
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input, so that a read past its end shows under the sanitizer.
    const std::vector<uint8_t> bytes(data, data + size);
    Device().Run([&] {
        HKEY key = Fresh(u"Fuzz\\FromMemory");
        const int fromMemory = lxcpl::ReadKeyDump(key, std::span<const uint8_t>(bytes.data(), bytes.size()));
        RegCloseKey(key);

        CreateDirectoryW(u"\\Temp", nullptr);
        if (!PutDeviceFile(u"\\Temp\\in.dmp", bytes.data(), bytes.size())) std::abort();
        RegDeleteKeyW(HKEY_CURRENT_USER, u"Fuzz\\FromFile");
        const int fromFile = lxcpl::CplReadKey(HKEY_CURRENT_USER, u"Fuzz\\FromFile", u"\\Temp\\in.dmp");
        if (fromMemory != fromFile) __builtin_trap();

        if (fromFile == 1) {
            // What an import leaves is within the limits, so it exports whole and imports again.
            if (lxcpl::CplWriteKey(HKEY_CURRENT_USER, u"Fuzz\\FromFile", u"\\Temp\\out.dmp") != 1)
                __builtin_trap();
            RegDeleteKeyW(HKEY_CURRENT_USER, u"Fuzz\\Again");
            if (lxcpl::CplReadKey(HKEY_CURRENT_USER, u"Fuzz\\Again", u"\\Temp\\out.dmp") != 1)
                __builtin_trap();
        }
        RegDeleteKeyW(HKEY_CURRENT_USER, u"Fuzz");
    });
    return 0;
}
