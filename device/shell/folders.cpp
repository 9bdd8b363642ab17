// The shell's special folders and the documents folder of a volume, at the device paths the platform
// uses for them.
#include <cstring>
#include <string>
#include <string_view>

#include "kernel/text.h"
#include "lx/files.h"
#include "lx/shell.h"

namespace {

using lx::EqualsNoCase;

struct SpecialFolder {
    int csidl;
    std::u16string_view path;
};

constexpr SpecialFolder kFolders[] = {
    {CSIDL_DESKTOP, u"\\Windows\\Desktop"},
    {CSIDL_DESKTOPDIRECTORY, u"\\Windows\\Desktop"},
    {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
    {CSIDL_PERSONAL, u"\\My Documents"},
    {CSIDL_FAVORITES, u"\\Windows\\Favorites"},
    {CSIDL_STARTUP, u"\\Windows\\StartUp"},
    {CSIDL_RECENT, u"\\Windows\\Recent"},
    {CSIDL_STARTMENU, u"\\Windows\\Start Menu"},
    {CSIDL_MYMUSIC, u"\\My Documents\\My Music"},
    {CSIDL_MYVIDEO, u"\\My Documents\\My Videos"},
    {CSIDL_FONTS, u"\\Windows\\Fonts"},
    {CSIDL_APPDATA, u"\\Application Data"},
    {CSIDL_WINDOWS, u"\\Windows"},
    {CSIDL_PROGRAM_FILES, u"\\Program Files"},
    {CSIDL_MYPICTURES, u"\\My Documents\\My Pictures"},
};

bool IsFolder(const std::u16string& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes the folder and any missing folder above it.
bool MakeFolders(const std::u16string& path) {
    for (size_t pos = path.find(u'\\', 1);; pos = path.find(u'\\', pos + 1)) {
        std::u16string part = path.substr(0, pos);
        if (!IsFolder(part) && !CreateDirectoryW(part.c_str(), nullptr) && !IsFolder(part)) return false;
        if (pos == std::u16string::npos) return true;
    }
}

void Copy(LPWSTR dst, std::u16string_view src) {
    std::memcpy(dst, src.data(), src.size() * sizeof(WCHAR));
    dst[src.size()] = 0;
}

}  // namespace

LX_API BOOL SHGetSpecialFolderPath(HWND, LPWSTR lpszPath, int nFolder, BOOL fCreate) {
    try {
        if (!lpszPath) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        lpszPath[0] = 0;
        for (const SpecialFolder& f : kFolders) {
            if (f.csidl != nFolder) continue;
            std::u16string path(f.path);
            if (!IsFolder(path)) {
                if (!fCreate) {
                    SetLastError(ERROR_PATH_NOT_FOUND);
                    return FALSE;
                }
                if (!MakeFolders(path)) return FALSE;  // CreateDirectory said why
            }
            Copy(lpszPath, path);
            return TRUE;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

LX_API HRESULT SHGetDocumentsFolder(LPCWSTR pszVolume, LPWSTR pszDocs) {
    try {
        if (!pszVolume || !pszDocs) return E_INVALIDARG;
        std::u16string volume(pszVolume);
        while (volume.size() > 1 && volume.back() == u'\\') volume.pop_back();
        if (volume == u"\\") {
            Copy(pszDocs, u"\\My Documents");
            return S_OK;
        }
        // A volume other than the object store is a folder just below the root that is a mount point
        // (a storage card): its documents go in the card's own folder.
        if (volume.size() < 2 || volume[0] != u'\\' || volume.find(u'\\', 1) != std::u16string::npos ||
            volume.size() >= MAX_PATH) {
            return E_INVALIDARG;
        }
        DWORD a = GetFileAttributesW(volume.c_str());
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return E_INVALIDARG;
        // The device's storage card is its one mounted volume; others mark themselves as the platform does.
        if (!(a & FILE_ATTRIBUTE_TEMPORARY) && !EqualsNoCase(volume, u"\\Storage Card")) return E_INVALIDARG;
        Copy(pszDocs, volume);
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
