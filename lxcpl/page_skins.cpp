// Skin lists and the current-skin installation of the settings pages.

#include "page_skins.h"

#include <algorithm>
#include <memory>

#include <unzip.h>

#include "cpl_state.h"
#include "lx/controls.h"
#include "lx/files.h"
#include "thm.h"

namespace lxcpl {

namespace {

// Turns skin packages, which are zip archives, into list entries and back, and unpacks a chosen
// one. ListSkins searches a folder and lets ReadSkinName open each package and take the display
// name from its descriptor; FillSkinList joins name and file name through MakeSkinEntry. The file
// name travels inside the entry's text, so SelectSkinFile and SelectedSkinFile recover it with
// SkinFileOfEntry and no table beside the list is needed. InstallSkin works apart from the lists,
// on the one current-skin folder.
struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using Zip = std::unique_ptr<void, ZipCloser>;

std::u16string WithBackslash(const std::u16string& folder) {
    if (folder.empty() || folder.back() == u'\\') return folder;
    return folder + u'\\';
}

// The descriptor's bytes, read from the archive's current entry; nothing when the entry cannot be read
// whole and intact or passes the descriptor limit.
std::optional<std::string> ReadCurrentEntry(unzFile zip) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    // Bit 0 of the flags marks an encrypted entry, and no password is at hand here. The size is
    // only what the archive states, so the loop below counts the real bytes again.
    if (info.uncompressed_size > lx::thm::kMaxDescriptorSize || (info.flag & 1)) return std::nullopt;
    if (unzOpenCurrentFile(zip) != UNZ_OK) return std::nullopt;
    std::string data;
    char block[lx::thm::kTransferSize];
    int got = 0;
    while ((got = unzReadCurrentFile(zip, block, sizeof block)) > 0) {
        data.append(block, static_cast<size_t>(got));
        // Stops at most one block past the limit, so a wrong stated size cannot grow the buffer
        // further; the test after the close then refuses the data.
        if (data.size() > lx::thm::kMaxDescriptorSize) break;
    }
    // The close checks the CRC-32 once all data was read.
    const int closed = unzCloseCurrentFile(zip);
    if (got < 0 || closed != UNZ_OK || data.size() > lx::thm::kMaxDescriptorSize) return std::nullopt;
    return data;
}

// Counts UTF-16 units: with chars at 3 and a high surrogate as the third unit, 2 units remain.
void CutToFit(std::u16string& text, size_t chars) {
    if (text.size() <= chars) return;
    // A surrogate pair is kept whole or not at all.
    if (chars > 0 && text[chars - 1] >= 0xD800 && text[chars - 1] < 0xDC00) --chars;
    text.resize(chars);
}

}  // namespace

std::optional<std::u16string> MakeSkinEntry(std::u16string_view name, std::u16string_view file) {
    if (file.empty() || file.find(u'#') != std::u16string_view::npos) return std::nullopt;
    // For a 12-character file name this is 66 + 1 + 12 = 79, which leaves 511 - 79 = 432
    // characters for the display name.
    const size_t fixed = kSkinEntrySpaces + 1 + file.size();
    if (fixed >= kSkinEntryChars) return std::nullopt;
    std::u16string entry(name);
    CutToFit(entry, kSkinEntryChars - fixed);
    entry.append(kSkinEntrySpaces, u' ');
    entry += u'#';
    entry += file;
    return entry;
}

std::u16string SkinFileOfEntry(std::u16string_view entry) {
    // Searching from the end lets a display name hold '#' itself, since MakeSkinEntry refuses file
    // names with one.
    const size_t hash = entry.rfind(u'#');
    if (hash == std::u16string_view::npos) return {};
    return std::u16string(entry.substr(hash + 1));
}

std::optional<std::u16string> ReadSkinName(const char16_t* package) {
    Zip zip(lx::thm::OpenPackage(package));
    if (!zip) return std::nullopt;
    // unzLocateFile walks the central directory read at the open; 2 compares names ignoring case.
    if (unzGoToFirstFile(zip.get()) != UNZ_OK ||
        unzLocateFile(zip.get(), lx::thm::kDescriptorName8, 2) != UNZ_OK)
        return std::nullopt;
    const std::optional<std::string> text = ReadCurrentEntry(zip.get());
    // The text is a copy by now, so the archive can be closed before parsing.
    zip.reset();
    if (!text) return std::nullopt;
    lx::thm::MemoryPieceSource source(*text);
    lx::thm::DescriptorTable table;
    if (lx::thm::ParseDescriptor(source, table) != lx::thm::kDescriptorOk) return std::nullopt;
    for (const lx::thm::DescriptorEntry& e : table.entries)
        if (e.section == u"Head" && e.key == u"Name") return e.value;
    return std::nullopt;
}

std::vector<SkinPackage> ListSkins(const std::u16string& folder, bool hiRes) {
    std::vector<SkinPackage> out;
    const std::u16string base = WithBackslash(folder);
    const std::u16string pattern = base + (hiRes ? u"*192" : u"*96") + u".lxt";
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return out;
    // Names are gathered first and the search is closed before a package is opened, so no find
    // handle is held while archives are read.
    std::vector<std::u16string> files;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        found.cFileName[MAX_PATH - 1] = 0;
        files.emplace_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    for (const std::u16string& file : files) {
        std::optional<std::u16string> name = ReadSkinName((base + file).c_str());
        if (name) out.push_back({file, std::move(*name)});
    }
    return out;
}

int FillSkinList(HWND list, const std::u16string& folder, bool hiRes, const std::u16string& current) {
    int added = 0;
    for (const SkinPackage& skin : ListSkins(folder, hiRes)) {
        const std::optional<std::u16string> entry = MakeSkinEntry(skin.name, skin.file);
        if (!entry) continue;
        if (SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry->c_str())) >= 0) ++added;
    }
    // Selected once the list is complete, since a sorted list moves entries as later ones come in.
    SelectSkinFile(list, current);
    return added;
}

bool SelectSkinFile(HWND list, const std::u16string& file) {
    const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT len = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // The length excludes the terminator, hence the extra unit below. Empty, failed (negative)
        // and over-long texts cannot be entries made by MakeSkinEntry.
        if (len <= 0 || len > static_cast<LRESULT>(kSkinEntryChars)) continue;
        std::u16string text(static_cast<size_t>(len) + 1, u'\0');
        SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        // SkinFileOfEntry gives an empty string for a text without '#', which would equal an empty
        // file; the first test rules that match out. Letter case counts in the comparison.
        if (text.find(u'#') != std::u16string::npos && SkinFileOfEntry(text) == file) {
            SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return true;
        }
    }
    return false;
}

std::u16string SelectedSkinFile(HWND list) {
    const LRESULT sel = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (sel < 0) return {};
    const LRESULT len = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0);
    if (len <= 0) return {};
    std::u16string text(static_cast<size_t>(len) + 1, u'\0');
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    // The pages read at most 255 characters of the list's text.
    if (text.size() > 255) text.resize(255);
    return SkinFileOfEntry(text);
}

int InstallSkin(const char16_t* package, SkinMode mode) {
    const std::u16string folder = WithBackslash(InstallPath(u"thmcur"));
    // Runs in both modes: RemoveDirectoryW takes only an empty folder, and an install must not mix
    // with files left from the previous skin.
    lx::thm::DeleteFolderFiles(folder);
    if (mode == SkinMode::Remove) {
        RemoveDirectoryW(folder.substr(0, folder.size() - 1).c_str());
        return 0;
    }
    // The call fails when the folder already exists, which is fine here, so its result is not
    // used.
    CreateDirectoryW(folder.substr(0, folder.size() - 1).c_str(), nullptr);
    if (!package) return UNZ_ERRNO;
    return lx::thm::ExtractPackageToFolder(package, folder);
}

}  // namespace lxcpl
