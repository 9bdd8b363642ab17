// Extraction of a skin package's top-level entries and the extraction folder's life: naming, making,
// cleaning. All file access goes through the device's file calls.

#include <algorithm>
#include <cstdint>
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

// The zip layer reads headers a few bytes at a time and seeks between them, so each stream reads ahead in
// blocks of this size and serves small reads and nearby seeks from memory. It goes back and forth between
// the central directory and each entry's data, so two blocks are kept, one for each: a seek outside both
// drops the one used less recently.
constexpr DWORD kReadAhead = 64 * 1024;

struct Block {
    std::unique_ptr<unsigned char[]> bytes;  // null when it could not be had
    uint64_t start = 0;                      // the file offset of bytes[0]
    DWORD length = 0;                        // bytes of the file held from there
    bool Holds(uint64_t at) const { return at >= start && at - start < length; }
};

struct DeviceStream {
    HANDLE file = INVALID_HANDLE_VALUE;
    bool failed = false;
    Block blocks[2];
    int recent = 0;        // the block read last
    uint64_t pos = 0;      // where the layer reads next
    uint64_t filePos = 0;  // where the device file's own pointer stands
};

// Moves the device file's pointer; false, with the stream unchanged, where the device refuses.
bool SeekFile(DeviceStream& s, uint64_t offset, DWORD method) {
    LONG high = LONG(uint32_t(offset >> 32));
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(s.file, LONG(uint32_t(offset)), &high, method);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
    s.filePos = s.pos = (uint64_t(uint32_t(high)) << 32) | low;
    return true;
}

voidpf ZCALLBACK DeviceOpen(voidpf, const void* filename, int mode) {
    // Packages are only ever read here; the packer writes on the host.
    if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    HANDLE file = CreateFileW(static_cast<const WCHAR*>(filename), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    auto* stream = new (std::nothrow) DeviceStream;
    if (!stream) {
        CloseHandle(file);
        return nullptr;
    }
    stream->file = file;
    for (Block& b : stream->blocks) b.bytes.reset(new (std::nothrow) unsigned char[kReadAhead]);
    return stream;
}

uLong ZCALLBACK DeviceRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* s = static_cast<DeviceStream*>(stream);
    auto* out = static_cast<unsigned char*>(buf);
    uLong done = 0;
    while (done < size) {
        const int held = s->blocks[s->recent].Holds(s->pos)       ? s->recent
                         : s->blocks[1 - s->recent].Holds(s->pos) ? 1 - s->recent
                                                                  : -1;
        if (held >= 0) {
            const Block& b = s->blocks[held];
            const uint64_t offset = s->pos - b.start;
            const uLong n = uLong(std::min<uint64_t>(size - done, b.length - offset));
            std::memcpy(out + done, b.bytes.get() + offset, n);
            s->recent = held;
            s->pos += n;
            done += n;
            continue;
        }
        if (s->filePos != s->pos && !SeekFile(*s, s->pos, FILE_BEGIN)) {
            s->failed = true;
            break;
        }
        // A read as large as a block goes straight into the caller's memory; else the block used less
        // recently is filled.
        Block& b = s->blocks[1 - s->recent];
        const uLong want = size - done;
        const bool direct = !b.bytes || want >= kReadAhead;
        unsigned char* into = direct ? out + done : b.bytes.get();
        DWORD got = 0;
        if (!direct) b.length = 0;
        if (!ReadFile(s->file, into, direct ? DWORD(want) : kReadAhead, &got, nullptr)) {
            s->failed = true;
            break;
        }
        s->filePos += got;
        if (direct) {
            s->pos += got;
            done += got;
            break;
        }
        b.start = s->pos;
        b.length = got;
        s->recent = 1 - s->recent;
        if (got == 0) break;
    }
    return done;
}

uLong ZCALLBACK DeviceWrite(voidpf, voidpf stream, const void*, uLong) {
    static_cast<DeviceStream*>(stream)->failed = true;
    return 0;
}

ZPOS64_T ZCALLBACK DeviceTell(voidpf, voidpf stream) {
    return static_cast<DeviceStream*>(stream)->pos;
}

long ZCALLBACK DeviceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<DeviceStream*>(stream);
    DWORD method;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            method = FILE_BEGIN;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            // Relative to where the layer reads, which the device's pointer may be ahead of.
            method = FILE_BEGIN;
            offset += s->pos;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            method = FILE_END;
            break;
        default:
            return -1;
    }
    // A target a block holds (or its end) costs nothing; the device checks any other, and the blocks stay
    // for a read that comes back to them.
    for (const Block& b : s->blocks) {
        if (method == FILE_BEGIN && offset >= b.start && offset - b.start <= b.length) {
            s->pos = offset;
            return 0;
        }
    }
    return SeekFile(*s, offset, method) ? 0 : -1;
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

// A little-endian field of the zip format.
uint64_t Little(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// ---- a view of an archive's file that ends with its end record

// The end record is 22 bytes, followed by a comment of up to 65535.
constexpr uint64_t kEndRecordSize = 22;
constexpr uint64_t kEndSearch = kEndRecordSize + 0xFFFF;

// What the view's open function receives as its file name: the real functions and name, and where the view
// ends.
struct ViewRequest {
    const zlib_filefunc64_def* inner;
    const void* name;
    uint64_t end;
};

struct ViewStream {
    zlib_filefunc64_def inner;
    voidpf stream;
    uint64_t end;
    uint64_t pos = 0;
};

voidpf ZCALLBACK ViewOpen(voidpf, const void* filename, int mode) {
    const auto* request = static_cast<const ViewRequest*>(filename);
    voidpf stream = request->inner->zopen64_file(request->inner->opaque, request->name, mode);
    if (!stream) return nullptr;
    auto* view = new (std::nothrow) ViewStream{*request->inner, stream, request->end};
    if (!view) request->inner->zclose_file(request->inner->opaque, stream);
    return view;
}

uLong ZCALLBACK ViewRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* v = static_cast<ViewStream*>(stream);
    if (v->pos >= v->end) return 0;
    const uLong n = uLong(std::min<uint64_t>(size, v->end - v->pos));
    const uLong got = v->inner.zread_file(v->inner.opaque, v->stream, buf, n);
    v->pos += got;
    return got;
}

uLong ZCALLBACK ViewWrite(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK ViewTell(voidpf, voidpf stream) {
    return static_cast<ViewStream*>(stream)->pos;
}

long ZCALLBACK ViewSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* v = static_cast<ViewStream*>(stream);
    uint64_t target;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            target = offset;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            target = v->pos + offset;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            target = v->end + offset;
            break;
        default:
            return -1;
    }
    if (target > v->end) return -1;
    if (v->inner.zseek64_file(v->inner.opaque, v->stream, target, ZLIB_FILEFUNC_SEEK_SET) != 0) return -1;
    v->pos = target;
    return 0;
}

int ZCALLBACK ViewClose(voidpf, voidpf stream) {
    auto* v = static_cast<ViewStream*>(stream);
    const int r = v->inner.zclose_file(v->inner.opaque, v->stream);
    delete v;
    return r;
}

int ZCALLBACK ViewError(voidpf, voidpf stream) {
    auto* v = static_cast<ViewStream*>(stream);
    return v->inner.zerror_file(v->inner.opaque, v->stream);
}

// Where the end record ends, found as the layer cannot: the farthest record in reach of the format's
// longest comment whose comment length runs exactly to the end of the file, so that neither a comment of
// more than 65513 bytes (beyond the layer's search) nor a record's signature inside a comment (which the
// layer, searching from the end, would take) misleads it. Zero when there is none, as with bytes after the
// comment; size is the file's.
uint64_t EndRecordEnd(const void* name, const zlib_filefunc64_def& f, uint64_t& size) {
    voidpf stream = f.zopen64_file(f.opaque, name, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
    if (!stream) return 0;
    uint64_t found = 0;
    if (f.zseek64_file(f.opaque, stream, 0, ZLIB_FILEFUNC_SEEK_END) == 0) {
        size = f.ztell64_file(f.opaque, stream);
        if (size != ZPOS64_T(-1) && size >= kEndRecordSize) {
            const uint64_t span = std::min(size, kEndSearch);
            std::unique_ptr<unsigned char[]> tail(new (std::nothrow) unsigned char[span]);
            if (tail && f.zseek64_file(f.opaque, stream, size - span, ZLIB_FILEFUNC_SEEK_SET) == 0 &&
                f.zread_file(f.opaque, stream, tail.get(), uLong(span)) == span) {
                for (uint64_t at = 0; at + kEndRecordSize <= span; ++at) {
                    const unsigned char* r = tail.get() + at;
                    if (r[0] != 'P' || r[1] != 'K' || r[2] != 5 || r[3] != 6) continue;
                    if (at + kEndRecordSize + Little(r + 20, 2) == span) {
                        found = size - span + at + kEndRecordSize;
                        break;
                    }
                }
            }
        }
    }
    f.zclose_file(f.opaque, stream);
    return found;
}

// ---- ZIP64 sizes

constexpr uint64_t kZip64Marker = 0xFFFFFFFFu;

// The sizes of an entry's ZIP64 extra field (tag 1): each is there only when its 32-bit header field holds
// the marker, in the order uncompressed, compressed.
struct Zip64Sizes {
    bool uncompressed = false;
    bool compressed = false;
    uint64_t uncompressedSize = 0;
    uint64_t compressedSize = 0;
};

Zip64Sizes ReadZip64Sizes(const unsigned char* extra, size_t size, bool wantUncompressed,
                          bool wantCompressed) {
    Zip64Sizes sizes;
    for (size_t at = 0; at + 4 <= size;) {
        const uint64_t tag = Little(extra + at, 2), length = Little(extra + at + 2, 2);
        if (at + 4 + length > size) break;
        if (tag == 1) {
            const unsigned char* p = extra + at + 4;
            size_t left = size_t(length);
            if (wantUncompressed && left >= 8) {
                sizes.uncompressed = true;
                sizes.uncompressedSize = Little(p, 8);
                p += 8, left -= 8;
            }
            if (wantCompressed && left >= 8) {
                sizes.compressed = true;
                sizes.compressedSize = Little(p, 8);
            }
            break;
        }
        at += 4 + size_t(length);
    }
    return sizes;
}

// ZIP64 fields the zip layer left at the marker, read from the entry's central extra field.
Zip64Sizes CurrentZip64Sizes(unzFile zip, const unz_file_info64& info) {
    const bool wantUncompressed = info.uncompressed_size == kZip64Marker;
    const bool wantCompressed = info.compressed_size == kZip64Marker;
    if ((!wantUncompressed && !wantCompressed) || info.size_file_extra == 0) return {};
    std::unique_ptr<unsigned char[]> extra(new (std::nothrow) unsigned char[info.size_file_extra]);
    if (!extra) return {};
    unz_file_info64 again{};
    if (unzGetCurrentFileInfo64(zip, &again, nullptr, 0, extra.get(), info.size_file_extra, nullptr, 0) !=
        UNZ_OK)
        return {};
    return ReadZip64Sizes(extra.get(), info.size_file_extra, wantUncompressed, wantCompressed);
}

}  // namespace

const char* DescribeRefusal(Refusal refusal) {
    switch (refusal) {
        case Refusal::None:
            return "extracted";
        case Refusal::Encrypted:
            return "encrypted, and no password is ever supplied";
        case Refusal::TooLarge:
            return "larger than the reader's 16 MiB per entry";
        case Refusal::OverBudget:
            return "beyond the reader's 128 MiB per package";
        case Refusal::Zip64Unreadable:
            return "its compressed size is a ZIP64 field, which the zip layer cannot read";
        case Refusal::SizeMismatch:
            return "its data does not deliver its declared size";
        case Refusal::CrcMismatch:
            return "CRC mismatch";
        case Refusal::Damaged:
            return "damaged or of an unsupported kind";
        case Refusal::WriteFailed:
            return "its file could not be written";
        case Refusal::NoMemory:
            return "out of memory for the transfer block";
    }
    return "?";
}

unzFile OpenArchive(const void* name, const zlib_filefunc64_def& functions) {
    uint64_t size = 0;
    const uint64_t end = EndRecordEnd(name, functions, size);
    zlib_filefunc64_def f = functions;
    // Without a comment the layer's own search lands on the same record.
    if (end == 0 || end == size) return unzOpen2_64(name, &f);
    // The view's functions carry everything in the stream they open, so nothing here has to outlive the
    // archive.
    ViewRequest request{&functions, name, end};
    zlib_filefunc64_def view{ViewOpen, ViewRead,  ViewWrite, ViewTell,
                             ViewSeek, ViewClose, ViewError, nullptr};
    return unzOpen2_64(&request, &view);
}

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
    return OpenArchive(path, functions);
}

namespace {

// Ends an entry that stops the extraction before anything was written.
EntryResult& Refuse(unzFile zip, EntryResult& result, Refusal refusal, int code = UNZ_BADZIPFILE) {
    unzCloseCurrentFile(zip);
    result.code = code;
    result.refusal = refusal;
    return result;
}

Refusal RefusalOfReadError(int code) {
    return code == UNZ_CRCERROR ? Refusal::CrcMismatch : Refusal::Damaged;
}

}  // namespace

EntryResult ExtractCurrentEntry(unzFile zip, EntrySink& sink, uint64_t* budget) {
    EntryResult result;
    unz_file_info64 info{};
    char name[kMaxEntryName + 1] = {};
    result.code = unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    if (result.code != UNZ_OK) {
        result.refusal = Refusal::Damaged;
        return result;
    }
    const Zip64Sizes zip64 = CurrentZip64Sizes(zip, info);
    if (zip64.uncompressed) info.uncompressed_size = zip64.uncompressedSize;
    if (zip64.compressed) info.compressed_size = zip64.compressedSize;
    result.declared = info.uncompressed_size;
    result.code = unzOpenCurrentFile(zip);
    if (result.code != UNZ_OK) {
        result.refusal = Refusal::Damaged;
        return result;
    }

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
        if (result.code != UNZ_OK) result.refusal = RefusalOfReadError(result.code);
        return result;
    }
    // No password is ever supplied, so an encrypted entry's data could only come out as garbage; a bomb's
    // declared size is refused before anything is written.
    if ((info.flag & 1) != 0) return Refuse(zip, result, Refusal::Encrypted);
    if (info.uncompressed_size > kMaxEntrySize) return Refuse(zip, result, Refusal::TooLarge);
    if (budget && info.uncompressed_size > *budget) return Refuse(zip, result, Refusal::OverBudget);
    // The layer bounds its reads by the compressed size it holds, the marker: it would read on past the
    // data (and fail where the file ends), so such an entry cannot be read through it.
    if (zip64.compressed) return Refuse(zip, result, Refusal::Zip64Unreadable);
    // With the marker as its uncompressed size the layer never counts down to the end of the data, so it
    // checks no CRC; the reader does.
    const bool ownCrc = zip64.uncompressed;
    uLong crc = crc32(0L, Z_NULL, 0);

    std::unique_ptr<char[]> block(new (std::nothrow) char[kTransferSize]);
    if (!block) return Refuse(zip, result, Refusal::NoMemory, UNZ_INTERNALERROR);
    if (!sink.Create(wide)) {
        // Like an entry in a subfolder on the platform: the file cannot be made, so it is skipped.
        result.code = unzCloseCurrentFile(zip);
        result.kind = EntryKind::BadName;
        if (result.code != UNZ_OK) result.refusal = RefusalOfReadError(result.code);
        return result;
    }
    int error = UNZ_OK;
    Refusal refusal = Refusal::None;
    for (;;) {
        int n = unzReadCurrentFile(zip, block.get(), unsigned(kTransferSize));
        if (n == 0) break;
        if (n < 0) {
            error = n;
            refusal = RefusalOfReadError(n);
            break;
        }
        result.size += uint64_t(n);
        if (result.size > kMaxEntrySize || (budget && result.size > *budget)) {
            error = UNZ_BADZIPFILE;
            refusal = result.size > kMaxEntrySize ? Refusal::TooLarge : Refusal::OverBudget;
            break;
        }
        if (ownCrc) crc = crc32(crc, reinterpret_cast<const Bytef*>(block.get()), uInt(n));
        if (!sink.Write(block.get(), size_t(n))) {
            error = -1;
            refusal = Refusal::WriteFailed;
            break;
        }
    }
    // The zip layer stops quietly where the data ends; only a full read lets it check the CRC.
    if (error == UNZ_OK && result.size != info.uncompressed_size) {
        error = UNZ_BADZIPFILE;
        refusal = Refusal::SizeMismatch;
    }
    if (error == UNZ_OK && ownCrc && crc != info.crc) {
        error = UNZ_CRCERROR;
        refusal = Refusal::CrcMismatch;
    }
    const int closed = unzCloseCurrentFile(zip);
    if (error == UNZ_OK && closed != UNZ_OK) {
        error = closed;
        refusal = RefusalOfReadError(closed);
    }
    // A damaged entry's partial file is removed, so that no half or corrupt picture is ever used.
    sink.Close(error == UNZ_OK);
    if (budget) *budget -= std::min(*budget, result.size);
    result.code = error;
    result.refusal = refusal;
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
