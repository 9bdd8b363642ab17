// Fuzzes the init file reader of lxcpl.cpl: any bytes as init\init.txt. Every section is read and the
// install-time sections are applied on a device; whatever the input, a dialing list stays within its 260
// characters, and the install's copy and registry lines delete nothing outside the init folder (files
// beside it and in \Windows survive). The removal sections are applied last.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/thm/tests/thm_fuzz_device.h"
#include "init_file.h"
#include "lx/files.h"
#include "lx/kernel.h"

namespace {

constexpr const char16_t* kDir = u"\\Program Files\\Talvero\\Lexora";
constexpr const char16_t* kSections[] = {u"lcid", u"mui",  u"abook",    u"pie",   u"tzone", u"clock",
                                         u"dialing", u"copy", u"registry", u"lcid_def", u"delete"};

lx::thm::fuzz::FuzzDevice& Device() {
    static lx::thm::fuzz::FuzzDevice device;
    return device;
}

bool PutDeviceFile(const std::u16string& path, const void* data, size_t size) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    bool ok = size == 0 || (WriteFile(f, data, DWORD(size), &put, nullptr) && put == size);
    CloseHandle(f);
    return ok;
}

bool Exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const std::u16string text = lxcpl::InitTextOfBytes(bytes.data(), bytes.size());
    const lxcpl::InitFile file(text);
    for (const char16_t* name : kSections)
        if (auto section = file.Section(name))
            for (const lxcpl::InitLine& line : *section)
                if (auto list = lxcpl::DialingList(line); list && list->size() > lxcpl::kMaxDialingChars)
                    __builtin_trap();
    if (size > 64 * 1024) return 0;  // the reader alone for large inputs: applying them is slow
    Device().Run([&] {
        const std::u16string dir = kDir;
        for (const char16_t* folder : {u"\\Program Files", u"\\Program Files\\Talvero", kDir})
            CreateDirectoryW(folder, nullptr);
        CreateDirectoryW((dir + u"\\init").c_str(), nullptr);
        const std::u16string beside = dir + u"\\beside.txt", windows = u"\\Windows\\sentinel.txt";
        if (!PutDeviceFile(beside, "b", 1) || !PutDeviceFile(windows, "w", 1)) std::abort();
        if (!PutDeviceFile(dir + u"\\init\\init.txt", bytes.data(), bytes.size())) std::abort();
        lxcpl::ApplyInstallSections(dir);
        if (!Exists(beside) || !Exists(windows)) __builtin_trap();
        lxcpl::ApplyRemovalSections(dir);
        DeleteFileW(beside.c_str());
        DeleteFileW(windows.c_str());
    });
    return 0;
}
