/*
 * Clears the paths listed in a registry value, files in a first pass and folders in a second, then
 * drops the value whatever the outcome.
 */
#include "kernel/pending_delete.h"

#include <string>
#include <vector>

#include "kernel/regutil.h"
#include "lx/files.h"
#include "lx/registry.h"

namespace lx {

void RunPendingDeletes() {
    const std::vector<std::u16string> listed =
        RegReadMultiString(HKEY_LOCAL_MACHINE, u"System", u"PendingDeletes");
    if (listed.empty()) return;
    // RemoveDirectoryW only takes an empty folder, so folders wait until the listed files inside
    // them are gone.
    std::vector<std::u16string> folders;
    for (const std::u16string& path : listed) {
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            folders.push_back(path);
            continue;
        }
        // DeleteFileW refuses a read-only file, so the attributes are reset first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
    for (const std::u16string& folder : folders) RemoveDirectoryW(folder.c_str());
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System", 0, 0, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, u"PendingDeletes");
        RegCloseKey(key);
    }
}

}  // namespace lx
