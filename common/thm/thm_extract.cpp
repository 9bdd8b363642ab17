// Extraction of a skin package's top-level entries and the extraction folder's life: naming, making,
// cleaning. All file access goes through the device's file calls.

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "thm.h"

#include "lx/errors.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/crt.h"

namespace lx::thm {

namespace {

// ---- the zip layer's file functions over device files

struct DeviceStream {
    HANDLE file = INVALID_HANDLE_VALUE;
    bool failed = false;
};

voidpf ZCALLBACK DeviceOpen(voidpf, const void* filename, int mode) {
    // Packages are only ever read here; the packer writes on the host.
    if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    HANDLE file = CreateFileW(static_cast<const WCHAR*>(filename), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    auto* stream = new (std::nothrow) DeviceStream{file};
    if (!stream) CloseHandle(file);
    return stream;
}

uLong ZCALLBACK DeviceRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* s = static_cast<DeviceStream*>(stream);
    DWORD got = 0;
    if (!ReadFile(s->file, buf, DWORD(size), &got, nullptr)) {
        s->failed = true;
        return 0;
    }
    return got;
}

uLong ZCALLBACK DeviceWrite(voidpf, voidpf stream, const void*, uLong) {
    static_cast<DeviceStream*>(stream)->failed = true;
    return 0;
}

ZPOS64_T ZCALLBACK DeviceTell(voidpf, voidpf stream) {
    auto* s = static_cast<DeviceStream*>(stream);
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(s->file, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return ZPOS64_T(-1);
    return (ZPOS64_T(uint32_t(high)) << 32) | low;
}

long ZCALLBACK DeviceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<DeviceStream*>(stream);
    DWORD method;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            method = FILE_BEGIN;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            method = FILE_CURRENT;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            method = FILE_END;
            break;
        default:
            return -1;
    }
    LONG high = LONG(uint32_t(offset >> 32));
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(s->file, LONG(uint32_t(offset)), &high, method);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    return 0;
}

int ZCALLBACK DeviceClose(voidpf, voidpf stream) {
    auto* s = static_cast<DeviceStream*>(stream);
    BOOL ok = CloseHandle(s->file);
    delete s;
    return ok ? 0 : -1;
}

int ZCALLBACK DeviceError(voidpf, voidpf stream) {
    return static_cast<DeviceStream*>(stream)->failed ? 1 : 0;
}

// ---- extraction into a device folder

class DeviceFolderSink : public EntrySink {
  public:
    explicit DeviceFolderSink(std::u16string_view folder) : folder_(folder) {}
    ~DeviceFolderSink() override {
        if (file_ != INVALID_HANDLE_VALUE) Close(false);
    }
    size_t FolderLength() const override { return folder_.size(); }
    bool Create(const std::u16string& name) override {
        path_ = folder_ + name;
        file_ = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
        return file_ != INVALID_HANDLE_VALUE;
    }
    bool Write(const void* data, size_t size) override {
        DWORD written = 0;
        return WriteFile(file_, data, DWORD(size), &written, nullptr) && written == size;
    }
    void Close(bool keep) override {
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        if (!keep) DeleteFileW(path_.c_str());
    }

  private:
    std::u16string folder_;
    std::u16string path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lx_towlower(a[i]) != lx_towlower(b[i])) return false;
    return true;
}

std::u16string TempPath() {
    WCHAR temp[kPathChars] = {};
    DWORD n = GetTempPathW(kPathChars, temp);
    if (n == 0 || n >= kPathChars) return u"\\Temp\\";
    return std::u16string(temp, n);
}

}  // namespace

void FillDeviceFileFunctions(zlib_filefunc64_def& functions) {
    functions.zopen64_file = DeviceOpen;
    functions.zread_file = DeviceRead;
    functions.zwrite_file = DeviceWrite;
    functions.ztell64_file = DeviceTell;
    functions.zseek64_file = DeviceSeek;
    functions.zclose_file = DeviceClose;
    functions.zerror_file = DeviceError;
    functions.opaque = nullptr;
}

unzFile OpenPackage(const char16_t* path) {
    if (!path || !*path) return nullptr;
    zlib_filefunc64_def functions;
    FillDeviceFileFunctions(functions);
    return unzOpen2_64(path, &functions);
}

EntryResult ExtractCurrentEntry(unzFile zip, EntrySink& sink, uint64_t* budget) {
    EntryResult result;
    unz_file_info64 info{};
    char name[kMaxEntryName + 1] = {};
    result.code = unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    if (result.code != UNZ_OK) return result;
    result.code = unzOpenCurrentFile(zip);
    if (result.code != UNZ_OK) return result;

    // A name longer than the buffer arrives cut and unterminated; the stored length says so.
    const std::string_view stored(name, std::min<size_t>(info.size_filename, sizeof name));
    result.kind = info.size_filename > kMaxEntryName ? EntryKind::BadName : ClassifyEntryName(stored);
    std::u16string wide;
    if (result.kind == EntryKind::File) {
        wide = WidenEntryName(stored);
        // The destination must fit the platform's path buffer with its terminator.
        if (sink.FolderLength() + wide.size() > kPathChars - 1) result.kind = EntryKind::BadName;
    }
    if (result.kind != EntryKind::File) {
        result.code = unzCloseCurrentFile(zip);
        return result;
    }
    // No password is ever supplied, so an encrypted entry's data could only come out as garbage; a bomb's
    // declared size is refused before anything is written.
    if ((info.flag & 1) != 0 || info.uncompressed_size > kMaxEntrySize ||
        (budget && info.uncompressed_size > *budget)) {
        unzCloseCurrentFile(zip);
        result.code = UNZ_BADZIPFILE;
        return result;
    }

    std::unique_ptr<char[]> block(new (std::nothrow) char[kTransferSize]);
    if (!block) {
        unzCloseCurrentFile(zip);
        result.code = UNZ_INTERNALERROR;
        return result;
    }
    if (!sink.Create(wide)) {
        // Like an entry in a subfolder on the platform: the file cannot be made, so it is skipped.
        result.code = unzCloseCurrentFile(zip);
        result.kind = EntryKind::BadName;
        return result;
    }
    int error = UNZ_OK;
    for (;;) {
        int n = unzReadCurrentFile(zip, block.get(), unsigned(kTransferSize));
        if (n == 0) break;
        if (n < 0) {
            error = n;
            break;
        }
        result.size += uint64_t(n);
        if (result.size > kMaxEntrySize || (budget && result.size > *budget)) {
            error = UNZ_BADZIPFILE;
            break;
        }
        if (!sink.Write(block.get(), size_t(n))) {
            error = -1;
            break;
        }
    }
    // The zip layer stops quietly where the data ends; only a full read lets it check the CRC.
    if (error == UNZ_OK && result.size != info.uncompressed_size) error = UNZ_BADZIPFILE;
    const int closed = unzCloseCurrentFile(zip);
    if (error == UNZ_OK) error = closed;
    // A damaged entry's partial file is removed, so that no half or corrupt picture is ever used.
    sink.Close(error == UNZ_OK);
    if (budget) *budget -= std::min(*budget, result.size);
    result.code = error;
    result.written = error == UNZ_OK;
    return result;
}

int ExtractEntries(unzFile zip, EntrySink& sink) {
    if (!zip) return UNZ_PARAMERROR;
    unz_global_info64 global{};
    int r = unzGetGlobalInfo64(zip, &global);
    if (r != UNZ_OK) return r;
    if (global.number_entry == 0 || unzGoToFirstFile(zip) != UNZ_OK) return UNZ_OK;
    uint64_t budget = kMaxPackageSize;
    for (ZPOS64_T i = 0; i < global.number_entry && i < kMaxEntries;) {
        EntryResult entry = ExtractCurrentEntry(zip, sink, &budget);
        if (entry.code != UNZ_OK) return entry.code;
        if (++i >= global.number_entry) break;
        if (unzGoToNextFile(zip) != UNZ_OK) break;
    }
    return UNZ_OK;
}

int ExtractPackageToFolder(const char16_t* package, std::u16string_view folder) {
    ZipHandle zip(OpenPackage(package));
    if (!zip) return UNZ_ERRNO;
    DeviceFolderSink sink(folder);
    return ExtractEntries(zip.get(), sink);
}

std::u16string ExtractionFolderName(std::u16string_view tempPath, int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "LX%06i", number);
    std::u16string path(tempPath);
    for (const char* p = digits; *p; ++p) path.push_back(char16_t(*p));
    if (path.size() > kPathChars - 2) path.resize(kPathChars - 2);
    return path;
}

bool IsExtractionFolder(std::u16string_view folder) {
    // <temp>LXdddddd\ : eight characters of name and the backslash.
    constexpr size_t kTail = 9;
    if (folder.size() <= kTail || folder.back() != u'\\') return false;
    std::u16string_view name = folder.substr(folder.size() - kTail, kTail - 1);
    if (name[0] != u'L' || name[1] != u'X') return false;
    for (size_t i = 2; i < name.size(); ++i)
        if (name[i] < u'0' || name[i] > u'9') return false;
    return EqualsIgnoringCase(folder.substr(0, folder.size() - kTail), TempPath());
}

int DeleteFolderFiles(std::u16string_view folder) {
    if (folder.empty() || folder.back() != u'\\') return 0;
    const std::u16string pattern = std::u16string(folder) + u"*.*";
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        found.cFileName[kPathChars - 1] = 0;
        std::u16string name(found.cFileName);
        // Only plain names of files directly inside the folder are ever deleted.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.empty() || name == u"." ||
            name == u".." || name.find_first_of(u"\\/") != std::u16string::npos)
            continue;
        names.push_back(std::move(name));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    int deleted = 0;
    for (const std::u16string& name : names)
        if (DeleteFileW((std::u16string(folder) + name).c_str())) ++deleted;
    return deleted;
}

void Extract(ExtractionState& state, const char16_t* package, char16_t* out) {
    // A package path longer than the contract's 259 characters names no file it could mean.
    ZipHandle zip;
    if (package && std::char_traits<char16_t>::length(package) < kPathChars) zip.reset(OpenPackage(package));

    lx_srand(GetTickCount());
    std::u16string folder = ExtractionFolderName(TempPath(), lx_rand());
    // An existing folder of that name is reused with whatever it holds.
    CreateDirectoryW(folder.c_str(), nullptr);
    folder.push_back(u'\\');
    std::fill(std::begin(state.folder), std::end(state.folder), u'\0');
    std::copy(folder.begin(), folder.end(), state.folder);
    if (out) {
        const size_t n = std::min(folder.size(), kPathChars - 1);
        std::copy_n(folder.begin(), n, out);
        out[n] = 0;
    }
    if (zip) {
        DeviceFolderSink sink(folder);
        ExtractEntries(zip.get(), sink);
    }
}

void CleanUp(ExtractionState& state) {
    const std::u16string folder(state.folder);
    std::fill(std::begin(state.folder), std::end(state.folder), u'\0');
    if (folder.empty() || !IsExtractionFolder(folder)) return;
    DeleteFolderFiles(folder);
    RemoveDirectoryW(folder.substr(0, folder.size() - 1).c_str());
}

}  // namespace lx::thm
