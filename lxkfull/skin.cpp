// Loading the keyboard's skin: the package goes through lxthm.dll (loaded by name for the one load), the
// descriptor entries are filed by section, the pictures decoded by the shell's image loader, and the
// colours, face, label format and indents read from the descriptor.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "draw.h"
#include "lx/imaging.h"
#include "lx/modules.h"

namespace lxkfull {

namespace {

// The package reader's entry points, as lxthm.dll exports them.
using LXTHM_ENTRYPROC = void (*)(LPCWSTR section, LPCWSTR key, LPCWSTR value);
using PFN_LXTHM_EXTRACT = int (*)(LPCWSTR package, LPWSTR folder);
using PFN_LXTHM_GETINI = int (*)(LXTHM_ENTRYPROC proc);
using PFN_LXTHM_CLEANUP = int (*)();

// The reader hands out at most 1023 characters per line; anything longer than this cannot come from it,
// so a string without a terminator within the bound is cut there rather than read past.
constexpr size_t kMaxEntryChars = 4096;
constexpr size_t kMaxFaceChars = LF_FACESIZE - 1;
// Indents are pixel margins of the edit box; beyond a screen side they only hide its text.
constexpr LONG kMaxIndent = 1024;

// The descriptor list that the reader's entry function fills; the function takes no context, so the record
// being loaded is named per process for the length of the LXTHM_GetIni call.
struct EntrySink {
    Skin* skin = nullptr;
    size_t entries = 0;
};
lx::PerProcess<EntrySink> gSink;

std::u16string_view Bounded(const WCHAR* s) {
    if (s == nullptr) return {};
    size_t n = 0;
    while (n < kMaxEntryChars && s[n] != 0) ++n;
    return {s, n};
}

void FileEntry(LPCWSTR section, LPCWSTR key, LPCWSTR value) noexcept {
    try {
        EntrySink& sink = gSink.Get();
        if (sink.skin == nullptr) return;
        ++sink.entries;
        std::u16string_view name = Bounded(section);
        DescriptorList* list = nullptr;
        if (name == u"Standard")
            list = &sink.skin->standard;
        else if (name == u"Standard_Colors")
            list = &sink.skin->standardColors;
        else if (name == u"Extended")
            list = &sink.skin->extended;
        if (list == nullptr) return;
        list->emplace_back(std::u16string(Bounded(key)), std::u16string(Bounded(value)));
    } catch (...) {
        // Out of memory: the entry is dropped, the rest of the skin still loads.
    }
}

// lxthm.dll with its three entry points, for one load; the folder is cleaned up and the library freed when
// it goes, whatever happened in between.
class ThemeReader {
  public:
    ThemeReader() {
        module_ = LoadLibraryW(u"lxthm.dll");
        if (module_ == nullptr) return;
        extract_ = reinterpret_cast<PFN_LXTHM_EXTRACT>(GetProcAddress(module_, u"LXTHM_Extract"));
        getIni_ = reinterpret_cast<PFN_LXTHM_GETINI>(GetProcAddress(module_, u"LXTHM_GetIni"));
        cleanUp_ = reinterpret_cast<PFN_LXTHM_CLEANUP>(GetProcAddress(module_, u"LXTHM_CleanUp"));
    }
    ~ThemeReader() {
        if (extracted_ && cleanUp_ != nullptr) cleanUp_();
        if (module_ != nullptr) FreeLibrary(module_);
    }
    ThemeReader(const ThemeReader&) = delete;
    ThemeReader& operator=(const ThemeReader&) = delete;

    bool Usable() const { return extract_ != nullptr && getIni_ != nullptr && cleanUp_ != nullptr; }

    std::u16string Extract(const WCHAR* package) {
        std::array<WCHAR, MAX_PATH> folder{};
        extract_(package, folder.data());
        extracted_ = true;
        folder.back() = 0;
        return std::u16string(Bounded(folder.data()).substr(0, MAX_PATH - 1));
    }
    void ReadDescriptor(LXTHM_ENTRYPROC proc) { getIni_(proc); }

  private:
    HMODULE module_ = nullptr;
    PFN_LXTHM_EXTRACT extract_ = nullptr;
    PFN_LXTHM_GETINI getIni_ = nullptr;
    PFN_LXTHM_CLEANUP cleanUp_ = nullptr;
    bool extracted_ = false;
};

// Holds a library in memory for the length of a scope; a missing one is no error.
class HeldLibrary {
  public:
    explicit HeldLibrary(const WCHAR* name) : module_(LoadLibraryW(name)) {}
    ~HeldLibrary() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    HeldLibrary(const HeldLibrary&) = delete;
    HeldLibrary& operator=(const HeldLibrary&) = delete;

  private:
    HMODULE module_;
};

struct PictureName {
    std::u16string_view name;
    size_t index;
};
// In the order the pictures are loaded.
constexpr std::array<PictureName, kPictureCount> kPictureNames{{
    {u"background", kPictureBackground},
    {u"display", kPictureDisplay},
    {u"sym", kPictureIconStrip},
    {u"1", 1},
    {u"2", 2},
    {u"3", 3},
    {u"4", 4},
    {u"5", 5},
    {u"6", 6},
    {u"7", 7},
    {u"8", 8},
    {u"more", kPictureDisplayKey},
}};

constexpr std::array<std::u16string_view, kColorCount> kColorNames{
    u"font",      u"font_push",      u"font_toddled",      u"font_shadow",
    u"font_spec", u"font_spec_push", u"font_spec_toddled", u"font_spec_shadow",
};

// A picture of the extraction folder. Names with a separator or a drive could reach outside the folder (and
// the reader never extracts into subfolders anyway), and a path beyond the platform's buffer cannot be
// opened there: both leave the slot absent.
HBITMAP LoadPicture(const std::u16string& folder, const std::u16string& file) {
    if (file.empty() || file.find_first_of(u"\\/:") != std::u16string::npos) return nullptr;
    if (folder.size() + file.size() >= MAX_PATH) return nullptr;
    std::u16string path = folder + file;
    return SHLoadImageFile(path.c_str());
}

char16_t LowerAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// A decimal integer as the platform's runtime reads one: leading blanks, a sign, digits up to the first
// other character; no digits give 0, and a value beyond 32 bits stops at the nearest limit.
int32_t ParseDecimal(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > int64_t{INT32_MAX} + 1) {
            value = int64_t{INT32_MAX} + 1;
            break;
        }
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void LoadPictures(Skin& skin) {
    HeldLibrary zlib(u"zlib");
    HeldLibrary imaging(u"imaging");
    for (const PictureName& picture : kPictureNames) {
        if (const std::u16string* file = LookUp(skin.standard, picture.name))
            skin.normal[picture.index] = LoadPicture(skin.folder, *file);
        std::u16string pushedName(picture.name);
        pushedName += u'p';
        if (const std::u16string* file = LookUp(skin.standard, pushedName))
            skin.pushed[picture.index] = LoadPicture(skin.folder, *file);
    }
}

void ReadColors(Skin& skin) {
    for (size_t i = 0; i < kColorCount; ++i) {
        const std::u16string* value = LookUp(skin.standardColors, kColorNames[i]);
        skin.colors[i] = value != nullptr ? ColorFromDescriptor(*value) : kColorNotSet;
    }
}

LONG ReadIndent(const Skin& skin, std::u16string_view key) {
    const std::u16string* value = LookUp(skin.extended, key);
    if (value == nullptr) return 0;
    return std::clamp<LONG>(ParseDecimal(*value), 0, kMaxIndent);
}

void ReadExtended(Skin& skin) {
    if (const std::u16string* face = LookUp(skin.extended, u"face"))
        skin.face = face->substr(0, kMaxFaceChars);
    const std::u16string* align = LookUp(skin.extended, u"char_align");
    const std::u16string* valign = LookUp(skin.extended, u"char_valign");
    skin.labelFormat =
        LabelFormatFrom(align ? std::u16string_view(*align) : std::u16string_view(),
                        valign ? std::u16string_view(*valign) : std::u16string_view(), skin.labelFormat);
    skin.indentHorizontal = ReadIndent(skin, u"indent_horizontal");
    skin.indentVertical = ReadIndent(skin, u"indent_vertical");
}

void DeletePictures(std::array<HBITMAP, kPictureCount>& pictures) {
    for (HBITMAP& picture : pictures) {
        if (picture != nullptr) DeleteObject(picture);
        picture = nullptr;
    }
}

}  // namespace

bool LoadSkin(ModuleState& state, const WCHAR* packagePath) {
    Skin& skin = state.skin;
    FreeSkin(skin);
    if (packagePath == nullptr) return false;
    size_t entries = 0;
    try {
        ThemeReader reader;
        if (!reader.Usable()) return false;
        skin.folder = reader.Extract(packagePath);
        EntrySink& sink = gSink.Get();
        sink = EntrySink{&skin, 0};
        reader.ReadDescriptor(&FileEntry);
        entries = sink.entries;
        sink = EntrySink{};
        LoadPictures(skin);
        ReadColors(skin);
        ReadExtended(skin);
    } catch (...) {
        // Out of memory part way: what was read so far stays, the reader is cleaned up and freed above.
        gSink.Get() = EntrySink{};
    }
    // The pictures stay in memory; the extracted files are gone with the reader.
    skin.folder.clear();
    return entries > 0;
}

void FreeSkin(Skin& skin) {
    DeletePictures(skin.normal);
    DeletePictures(skin.pushed);
    skin = Skin{};
}

COLORREF ColorFromDescriptor(std::u16string_view decimal) {
    const uint32_t v = static_cast<uint32_t>(ParseDecimal(decimal));
    return ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
}

UINT LabelFormatFrom(std::u16string_view align, std::u16string_view valign, UINT current) {
    UINT format = 0;
    if (EqualsNoCase(align, u"center"))
        format = DT_CENTER;
    else if (EqualsNoCase(align, u"right"))
        format = DT_RIGHT;
    if (EqualsNoCase(valign, u"center"))
        format += DT_VCENTER;
    else if (EqualsNoCase(valign, u"bottom"))
        format += DT_BOTTOM;
    return format != 0 ? format : current;
}

const std::u16string* LookUp(const DescriptorList& list, std::u16string_view key) {
    for (const auto& [name, value] : list)
        if (name == key) return &value;
    return nullptr;
}

}  // namespace lxkfull
