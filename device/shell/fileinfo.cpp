// SHGetFileInfo: the icon, name and type the shell shows for a file, and the system's image lists that
// hold the icons of the files asked about so far (the tree view and list view take them by index).
#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "kernel/text.h"
#include "lx/commctrl.h"
#include "lx/files.h"
#include "lx/gdi.h"
#include "lx/icons.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/shell.h"

namespace {

// The first images of both lists, in this order.
enum : int { kDocumentIcon = 0, kFolderIcon = 1, kProgramIcon = 2 };

// An index must mean the same picture in both lists, since callers get one index and choose the
// size separately. Whatever is added to one list must therefore be added to the other in the same
// order.
struct SystemLists {
    HIMAGELIST small = nullptr;
    HIMAGELIST large = nullptr;
    std::map<std::u16string, int> byIconSource;  // folded "file,index" -> image
};
// Image lists belong to a process, so each process has its own system lists.
lx::PerProcess<SystemLists> perProcess;

// Paints one of the shell's own pictures on a 16-unit grid into an image and a mask of `size` pixels and
// adds them to the list.
void AddDrawn(HIMAGELIST list, int size, bool folder) {
    // The picture is drawn twice: in colour into the image, and as a shape into the mask, where
    // white stays transparent and black shows the image.
    HDC dc = CreateCompatibleDC(nullptr), maskDc = CreateCompatibleDC(nullptr);
    HBITMAP image = CreateCompatibleBitmap(dc, size, size);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = size;
    bi.bmiHeader.biHeight = -size;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP mask = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldImage = SelectObject(dc, image), oldMask = SelectObject(maskDc, mask);
    RECT all{0, 0, size, size};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    FillRect(maskDc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    auto box = [&](int l, int t, int r, int b, COLORREF c) {
        // Grid units scale to pixels with integer division: at size 32 the box 1, 3, 7, 5 becomes
        // 2, 6, 14, 10.
        RECT rc{l * size / 16, t * size / 16, r * size / 16, b * size / 16};
        HBRUSH brush = CreateSolidBrush(c);
        FillRect(dc, &rc, brush);
        FillRect(maskDc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        DeleteObject(brush);
    };
    // Later boxes cover earlier ones, so each picture starts with its dark shape and then fills
    // the inside one unit smaller, which leaves the outline.
    if (folder) {
        box(1, 3, 7, 5, RGB(128, 96, 0));
        box(1, 4, 15, 14, RGB(128, 96, 0));
        box(2, 5, 14, 13, RGB(255, 214, 90));
    } else {
        box(3, 1, 13, 15, RGB(0, 0, 0));
        box(4, 2, 12, 14, RGB(255, 255, 255));
        for (int line = 4; line < 13; line += 2) box(5, line, 11, line + 1, RGB(120, 120, 160));
    }
    // The bitmaps must leave their device contexts before the image list reads them and before
    // they are deleted. ImageList_Add copies the pixels, so both can go right after it.
    SelectObject(dc, oldImage);
    SelectObject(maskDc, oldMask);
    DeleteDC(dc);
    DeleteDC(maskDc);
    ImageList_Add(list, image, mask);
    DeleteObject(image);
    DeleteObject(mask);
}

SystemLists& Lists() {
    SystemLists& s = *perProcess;
    // The lists are built on the process's first query. Each gets the document, the folder and
    // then the program icon, which must match the order of the icon constants above.
    if (!s.small) {
        int small = GetSystemMetrics(SM_CXSMICON), large = GetSystemMetrics(SM_CXICON);
        s.small = ImageList_Create(small, small, ILC_MASK | ILC_COLOR16, 8, 8);
        s.large = ImageList_Create(large, large, ILC_MASK | ILC_COLOR16, 8, 8);
        for (auto [list, size] : {std::pair{s.small, small}, std::pair{s.large, large}}) {
            AddDrawn(list, size, false);
            AddDrawn(list, size, true);
            HICON program =
                static_cast<HICON>(LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, size, size, 0));
            ImageList_ReplaceIcon(list, -1, program);
        }
    }
    return s;
}

// Returns the case-folded extension with its dot. A dot before the last backslash belongs to a
// folder, so \my.dir\readme has none.
std::u16string Extension(std::u16string_view path) {
    size_t slash = path.find_last_of(u'\\');
    size_t dot = path.find_last_of(u'.');
    if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return u"";
    return lx::FoldCase(path.substr(dot));
}

std::u16string_view FileName(std::u16string_view path) {
    size_t slash = path.find_last_of(u'\\');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

std::u16string ReadDefault(HKEY root, const std::u16string& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, 0, &h) != ERROR_SUCCESS) return u"";
    WCHAR value[MAX_PATH] = {};
    // The size offered is one character short of the zeroed buffer, so the text stays terminated
    // even if the stored value is not. A value too long for it fails the query and reads as empty.
    DWORD bytes = sizeof value - sizeof(WCHAR), type = 0;
    LONG r = RegQueryValueExW(h, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(h);
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return u"";
    return std::u16string(value);
}

// The image of an icon in a file ("file,index" as DefaultIcon holds it), added to both lists on first use;
// -1 when the file has no such icon.
int ImageOfIconSource(SystemLists& lists, const std::u16string& file, int index) {
    std::string number = std::to_string(index);
    std::u16string key = lx::FoldCase(file) + u"," + std::u16string(number.begin(), number.end());
    if (auto it = lists.byIconSource.find(key); it != lists.byIconSource.end()) return it->second;
    HICON large = nullptr, small = nullptr;
    // A failure is not remembered, so a file that gains an icon later is found on the next query.
    if (ExtractIconExW(file.c_str(), index, &large, &small, 1) != 1) return -1;
    int at = ImageList_ReplaceIcon(lists.small, -1, small);
    ImageList_ReplaceIcon(lists.large, -1, large);
    // The image lists keep their own copies, so the extracted icons are destroyed here.
    DestroyIcon(large);
    DestroyIcon(small);
    if (at >= 0) lists.byIconSource[key] = at;
    return at;
}

// The icon index of a DefaultIcon value: a decimal number, negative for a resource number; 0 when damaged.
int ParseIndex(std::u16string_view text) {
    bool negative = !text.empty() && text[0] == u'-';
    if (negative) text.remove_prefix(1);
    // Five digits at most keep the value within 99999, so the sum below cannot overflow. "-101"
    // gives -101, while "12x" gives 0.
    if (text.empty() || text.size() > 5) return 0;
    int value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return 0;
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

struct Kind {
    int image = kDocumentIcon;
    std::u16string typeName;
};

// Settles the picture and type name in order: folder, then program file with its own icon, then
// the registered type. Whatever the registry leaves out falls back to the document picture and a
// name made from the extension.
Kind KindOf(SystemLists& lists, const std::u16string& path, DWORD attributes) {
    Kind k;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        k.image = kFolderIcon;
        k.typeName = u"Folder";
        return k;
    }
    std::u16string ext = Extension(path);
    if (ext == u".exe" || ext == u".dll" || ext == u".cpl") {
        int own = ImageOfIconSource(lists, path, 0);
        k.image = own >= 0 ? own : (ext == u".exe" ? kProgramIcon : kDocumentIcon);
        k.typeName = ext == u".exe"   ? u"Application"
                     : ext == u".cpl" ? u"Control Panel Applet"
                                      : u"Application Extension";
        return k;
    }
    // Another file shows the icon of its type, as HKEY_CLASSES_ROOT describes it.
    std::u16string progId = ext.empty() ? u"" : ReadDefault(HKEY_CLASSES_ROOT, ext);
    if (!progId.empty()) {
        k.typeName = ReadDefault(HKEY_CLASSES_ROOT, progId);
        std::u16string source = ReadDefault(HKEY_CLASSES_ROOT, progId + u"\\DefaultIcon");
        // The last comma separates the index, so a file name may itself contain commas.
        // \a,b.dll,-3 splits into \a,b.dll and -3; without a comma the index is 0.
        size_t comma = source.find_last_of(u',');
        if (!source.empty()) {
            std::u16string file = comma == std::u16string::npos ? source : source.substr(0, comma);
            int index = comma == std::u16string::npos ? 0 : ParseIndex(source.substr(comma + 1));
            int image = ImageOfIconSource(lists, file, index);
            if (image >= 0) k.image = image;
        }
    }
    // The extension .abc becomes "ABC File"; no extension, or a lone dot, gives "File". Only a to
    // z are raised to upper case.
    if (k.typeName.empty()) {
        std::u16string upper;
        for (char16_t c : ext.size() > 1 ? ext.substr(1) : std::u16string())
            upper.push_back(c >= u'a' && c <= u'z' ? char16_t(c - 32) : c);
        k.typeName = upper.empty() ? u"File" : upper + u" File";
    }
    return k;
}

void CopyCut(WCHAR* dst, size_t capacity, std::u16string_view src) {
    // One place is kept for the terminator, so an 80-character field holds at most 79 characters
    // of text.
    size_t n = std::min(src.size(), capacity - 1);
    std::copy(src.begin(), src.begin() + long(n), dst);
    dst[n] = 0;
}

}  // namespace

LX_API DWORD_PTR SHGetFileInfoW(LPCWSTR pszPath, DWORD dwFileAttributes, SHFILEINFOW* psfi, UINT cbFileInfo,
                                UINT uFlags) {
    try {
        // The structure is required only for flags that fill it in. A caller wanting just the list
        // handle through SHGFI_SYSICONINDEX may pass null.
        if (!pszPath || !*pszPath || (uFlags & SHGFI_PIDL) ||
            ((uFlags & (SHGFI_ICON | SHGFI_DISPLAYNAME | SHGFI_TYPENAME | SHGFI_ATTRIBUTES)) &&
             (!psfi || cbFileInfo < sizeof(SHFILEINFOW)))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        std::u16string path(pszPath);
        DWORD attributes = dwFileAttributes;
        // With SHGFI_USEFILEATTRIBUTES the caller's attributes stand in for the file's, so the
        // path need not exist.
        if (!(uFlags & SHGFI_USEFILEATTRIBUTES)) {
            attributes = GetFileAttributesW(path.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES) return 0;  // the file system said why
        }
        SystemLists& lists = Lists();
        Kind kind = KindOf(lists, path, attributes);
        const bool small = uFlags & SHGFI_SMALLICON;
        // This is tested again because a null or short structure can still get here when no flag
        // demanded one.
        if (psfi && cbFileInfo >= sizeof(SHFILEINFOW)) {
            if (uFlags & (SHGFI_SYSICONINDEX | SHGFI_ICON)) psfi->iIcon = kind.image;
            // ImageList_GetIcon makes a new icon, which the caller has to destroy.
            if (uFlags & SHGFI_ICON)
                psfi->hIcon = ImageList_GetIcon(small ? lists.small : lists.large, kind.image, 0);
            if (uFlags & SHGFI_DISPLAYNAME) CopyCut(psfi->szDisplayName, MAX_PATH, FileName(path));
            if (uFlags & SHGFI_TYPENAME) CopyCut(psfi->szTypeName, 80, kind.typeName);
            if (uFlags & SHGFI_ATTRIBUTES) psfi->dwAttributes = attributes;
        }
        // The handle returned is the process's shared list, not a copy; a caller that destroyed it
        // would break later queries.
        if (uFlags & SHGFI_SYSICONINDEX)
            return reinterpret_cast<DWORD_PTR>(small ? lists.small : lists.large);
        return TRUE;
    } catch (...) {
        // No exception may cross this C interface, so any that arises becomes an ordinary failure
        // with an error code.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
