// The device runtime's streams: a buffered stream over one open device file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kernel/files.h"
#include "lx/crtio.h"

// One open stream. Reading and writing share position: a read first flushes pending, and a write
// first empties the read buffer, so the two buffers never both hold live data.
struct LxFile {
    lx::OpenedFile file;
    bool canRead = false;
    bool canWrite = false;
    bool append = false;
    bool text = true;
    bool eof = false;
    bool error = false;

    uint64_t position = 0;  // offset in the host file of the next byte the caller reads or writes
    std::vector<char> readBuffer = std::vector<char>(4096);
    uint64_t readBase = 0;  // offset of readBuffer[0]
    size_t readLength = 0;
    std::string pending;  // written bytes not yet in the file; they start at position - pending.size()

    int Fd() const { return file.fd.Get(); }

    // Writes pending at the place where it began: 10 bytes written from offset 100 leave position
    // at 110, and the write goes to 100. After a failure the bytes are dropped and not tried
    // again, and error stays set.
    bool Flush() {
        uint64_t at = position - pending.size();
        bool ok = pending.empty() ||
                  (file.owner && file.owner->WriteAt(file, pending.data(), pending.size(), at).Ok());
        if (!ok) error = true;
        pending.clear();
        return ok;
    }

    // The next raw byte, or EOF; `consume` false only looks at it.
    int RawByte(bool consume) {
        // The pread below sees only what is in the file, so bytes written just before must go
        // there first.
        if (!pending.empty() && !Flush()) return EOF;
        // A position still inside the buffered range, even after a seek, is served without reading
        // the file again. Otherwise the refill starts exactly at position.
        if (position < readBase || position >= readBase + readLength) {
            ssize_t n;
            do {
                n = pread(Fd(), readBuffer.data(), readBuffer.size(), off_t(position));
            } while (n < 0 && errno == EINTR);
            readBase = position;
            readLength = n > 0 ? size_t(n) : 0;
            if (n < 0) error = true;
            if (n <= 0) {
                // Looking ahead must not set eof: after a CR that is the file's last byte, the
                // caller has yet to receive that CR.
                if (consume && n == 0) eof = true;
                return EOF;
            }
        }
        unsigned char c = readBuffer[position - readBase];
        if (consume) ++position;
        return c;
    }

    // The next byte as the caller sees it: in text mode CR LF reads as LF, a lone CR stays.
    int Byte() {
        if (!canRead) {
            error = true;
            return EOF;
        }
        int c = RawByte(true);
        // The look-ahead leaves position on the LF, and the increment then skips it. This also
        // works when the pair is split across two buffer fills, because the look-ahead refills the
        // buffer itself.
        if (c == '\r' && text && RawByte(false) == '\n') {
            ++position;
            return '\n';
        }
        return c;
    }

    // A UTF-16LE code unit of a binary stream, with CR LF pairs of units folded in text mode.
    int Unit() {
        if (text) return Byte();  // one byte per character, as the "C" locale widens it
        if (!canRead) {
            error = true;
            return EOF;
        }
        // The low byte comes first: 0x41 0x26 gives 0x2641. The result is an int from 0 to 65535,
        // so the unit 0xFFFF differs from EOF.
        int lo = RawByte(true);
        if (lo == EOF) return EOF;
        int hi = RawByte(true);
        if (hi == EOF) return EOF;  // half a unit at the end is dropped
        return lo | (hi << 8);
    }

    // Takes bytes exactly as given and moves position past them at once, though they may still be
    // in pending.
    bool WriteRaw(const char* data, size_t size) {
        if (!canWrite) {
            error = true;
            return false;
        }
        // The write may change bytes held in the read buffer, so the next read has to fetch them
        // from the file.
        readLength = 0;
        // Appended bytes go to the file's current end, wherever a seek or read left position. The
        // end is looked up only when pending is empty, since waiting bytes must be followed
        // directly by the new ones.
        if (pending.empty() && append) {
            struct stat st;
            if (fstat(Fd(), &st) == 0) position = uint64_t(st.st_size);
        }
        pending.append(data, size);
        position += size;
        // Fewer than 4096 bytes wait for a later read, seek, flush or close; from 4096 on they are
        // written now.
        return pending.size() < 4096 || Flush();
    }

    // Writes the runs between line ends and puts CR LF in place of each LF: "a\nb" goes out as
    // "a", CR LF, "b". A CR already in the data is kept, so CR LF becomes CR CR LF. A failure
    // stops at once, with earlier runs already taken.
    bool WriteText(const char* data, size_t size) {
        if (!text) return WriteRaw(data, size);
        size_t start = 0;
        for (size_t i = 0; i < size; ++i) {
            if (data[i] != '\n') continue;
            if (!WriteRaw(data + start, i - start) || !WriteRaw("\r\n", 2)) return false;
            start = i + 1;
        }
        return WriteRaw(data + start, size - start);
    }
};

namespace lx {

namespace {

struct ModeFlags {
    DWORD access = 0;
    DWORD disposition = 0;
    bool append = false;
    bool text = true;
};

// The first letter fixes the disposition and '+' only widens the access, so "r+" still needs an
// existing file and "w+" still empties it. The order of later letters is free, as in "rb+" and
// "r+b"; of 'b' and 't' the last one counts. An unknown letter refuses the whole mode.
std::optional<ModeFlags> ParseMode(std::u16string_view mode) {
    if (mode.empty()) return std::nullopt;
    ModeFlags flags;
    switch (mode[0]) {
        case u'r':
            // Members left out of the braces keep their defaults, which here means no append and
            // text mode.
            flags = {GENERIC_READ, OPEN_EXISTING};
            break;
        case u'w':
            flags = {GENERIC_WRITE, CREATE_ALWAYS};
            break;
        case u'a':
            flags = {GENERIC_WRITE, OPEN_ALWAYS, true};
            break;
        default:
            return std::nullopt;
    }
    for (char16_t c : mode.substr(1)) {
        switch (c) {
            case u'+':
                flags.access = GENERIC_READ | GENERIC_WRITE;
                break;
            case u'b':
                flags.text = false;
                break;
            case u't':
                flags.text = true;
                break;
            case u'c':  // commit and no-commit flags, and the runtime's access hints, change nothing here
            case u'n':
            case u'S':
            case u'R':
            case u'T':
            case u'D':
                break;
            default:
                return std::nullopt;
        }
    }
    return flags;
}

}  // namespace

// The caller owns the returned stream and ends it with lx_fclose. On failure both errno and the
// device's last error are set.
LxFile* OpenCrtFile(FileSystem& files, std::u16string_view path, std::u16string_view mode) {
    auto flags = ParseMode(mode);
    if (!flags) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (path.size() >= MAX_PATH) path = path.substr(0, MAX_PATH);
    auto opened = files.Open(path, flags->access, FILE_SHARE_READ | FILE_SHARE_WRITE, flags->disposition,
                             FILE_ATTRIBUTE_NORMAL);
    if (!opened) {
        DWORD e = opened.Error();
        // Errors without an entry here, sharing and access failures among them, become EACCES.
        errno = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ENOENT
                : e == ERROR_FILENAME_EXCED_RANGE                      ? ENAMETOOLONG
                : e == ERROR_INVALID_NAME                              ? EINVAL
                                                                       : EACCES;
        SetLastError(e);
        return nullptr;
    }
    auto* stream = new LxFile;
    stream->file = std::move(*opened);
    stream->canRead = flags->access & GENERIC_READ;
    stream->canWrite = flags->access & GENERIC_WRITE;
    stream->append = flags->append;
    stream->text = flags->text;
    return stream;
}

}  // namespace lx

namespace {

// Runs body and turns an exception into errno and the failure value, since none may leave this
// noexcept function. Callers name R themselves where the failure value alone would give the wrong
// type, as nullptr does.
template <class R, class F>
R Guard(R failure, F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    } catch (...) {
        errno = EIO;
    }
    return failure;
}

}  // namespace

LX_API LxFile* lx__wfopen(const WCHAR* path, const WCHAR* mode) {
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    return Guard<LxFile*>(nullptr, [&] {
        // Counting stops at MAX_PATH + 1, so an overlong path is not scanned to its end but still
        // has a length that OpenCrtFile cuts to MAX_PATH.
        size_t n = 0;
        while (n <= MAX_PATH && path[n] != 0) ++n;
        return lx::OpenCrtFile(lx::Files(), std::u16string_view(path, n), std::u16string_view(mode));
    });
}

LX_API LxFile* lx_fopen(const char* path, const char* mode) {
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    return Guard<LxFile*>(nullptr, [&] {
        std::u16string widePath, wideMode;
        // Each byte becomes the character of the same value, so 0xE9 gives U+00E9. Without the
        // unsigned cast, a signed char would turn it into U+FFE9.
        for (size_t i = 0; i <= MAX_PATH && path[i] != 0; ++i)
            widePath += char16_t(static_cast<unsigned char>(path[i]));
        for (const char* m = mode; *m; ++m) wideMode += char16_t(static_cast<unsigned char>(*m));
        return lx::OpenCrtFile(lx::Files(), widePath, wideMode);
    });
}

// The stream is deleted even when the result is EOF, so it must not be used again. An earlier
// error that was not cleared also gives EOF.
LX_API int lx_fclose(LxFile* stream) {
    if (!stream) return EOF;
    bool ok = stream->Flush() && !stream->error;
    delete stream;
    return ok ? 0 : EOF;
}

LX_API int lx_fflush(LxFile* stream) {
    if (!stream) return 0;  // flushing every stream: writes are never held back past a call
    return stream->Flush() ? 0 : EOF;
}

LX_API size_t lx_fread(void* buffer, size_t size, size_t count, LxFile* stream) {
    if (!stream || !buffer || size == 0 || count == 0) return 0;
    // Dividing first keeps size * count from wrapping to a small total.
    if (count > SIZE_MAX / size) {
        errno = EINVAL;
        return 0;
    }
    size_t total = size * count;
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < total) {
        int c = stream->Byte();
        if (c == EOF) break;
        out[done++] = static_cast<unsigned char>(c);
    }
    // Only whole items count: 10 bytes read with size 4 return 2, although the last 2 bytes are in
    // the buffer and position is past them.
    return done / size;
}

LX_API size_t lx_fwrite(const void* buffer, size_t size, size_t count, LxFile* stream) {
    if (!stream || !buffer || size == 0 || count == 0) return 0;
    if (count > SIZE_MAX / size) {
        errno = EINVAL;
        return 0;
    }
    // The result is count or 0, with nothing between, even if part of the data was taken before a
    // failure. Added CRs are not counted.
    return Guard<size_t>(
        0, [&] { return stream->WriteText(static_cast<const char*>(buffer), size * count) ? count : 0; });
}

LX_API char* lx_fgets(char* buffer, int count, LxFile* stream) {
    if (!stream || !buffer || count <= 0) return nullptr;
    int n = 0;
    while (n < count - 1) {
        int c = stream->Byte();
        if (c == EOF) break;
        buffer[n++] = char(c);
        if (c == '\n') break;
    }
    // With count 1 there is room only for the terminator, so the result is an empty string and
    // nothing is read. With a larger count, n == 0 means that the stream gave no byte at all.
    if (n == 0 && count > 1) return nullptr;
    buffer[n] = 0;
    return stream->error ? nullptr : buffer;
}

LX_API WCHAR* lx_fgetws(WCHAR* buffer, int count, LxFile* stream) {
    if (!stream || !buffer || count <= 0) return nullptr;
    int n = 0;
    // The limit is in characters: each takes two bytes from a binary stream, but one from a text
    // stream, or two for a folded CR LF.
    while (n < count - 1) {
        int c = stream->Unit();
        if (c == EOF) break;
        buffer[n++] = WCHAR(c);
        if (c == u'\n') break;
    }
    if (n == 0 && count > 1) return nullptr;
    buffer[n] = 0;
    return stream->error ? nullptr : buffer;
}

LX_API int lx_fputs(const char* text, LxFile* stream) {
    if (!stream || !text) return EOF;
    return Guard<int>(EOF, [&] { return stream->WriteText(text, strlen(text)) ? 0 : EOF; });
}

LX_API int lx_fputws(const WCHAR* text, LxFile* stream) {
    if (!stream || !text) return EOF;
    return Guard<int>(EOF, [&] {
        std::string bytes;
        for (const WCHAR* p = text; *p; ++p) {
            // U+20AC goes out as '?' in a text stream and as the bytes AC 20 in a binary one.
            if (stream->text) {
                bytes += *p < 0x100 ? char(*p) : '?';  // the "C" locale has no byte for the rest
            } else {
                bytes += char(*p & 0xFF);
                bytes += char(*p >> 8);
            }
        }
        // Binary streams write units as they are; text streams turn each LF into CR LF.
        return stream->WriteText(bytes.data(), bytes.size()) ? 0 : EOF;
    });
}

LX_API int lx_fgetc(LxFile* stream) {
    return stream ? stream->Byte() : EOF;
}

// Only the low byte of c is written. It is returned unsigned, so a written 0xFF gives 255 and not
// EOF.
LX_API int lx_fputc(int c, LxFile* stream) {
    if (!stream) return EOF;
    char byte = char(c);
    return Guard<int>(EOF,
                      [&] { return stream->WriteText(&byte, 1) ? static_cast<unsigned char>(byte) : EOF; });
}

LX_API int lx_fseek(LxFile* stream, long offset, int origin) {
    if (!stream) return -1;
    // Flush works out where pending belongs from position, so it has to run before position
    // changes. It also brings the file to its full size for SEEK_END.
    if (!stream->Flush()) return -1;
    int64_t base;
    switch (origin) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = int64_t(stream->position);
            break;
        case SEEK_END: {
            struct stat st;
            if (fstat(stream->Fd(), &st) != 0) return -1;
            base = st.st_size;
            break;
        }
        default:
            errno = EINVAL;
            return -1;
    }
    // A target before the start fails and leaves position as it was; one past the end is accepted.
    if (base + offset < 0) {
        errno = EINVAL;
        return -1;
    }
    stream->position = uint64_t(base + offset);
    stream->eof = false;
    return 0;
}

// Counts bytes in the file, so a CR LF read as one LF in text mode moves the result by 2.
LX_API long lx_ftell(LxFile* stream) {
    if (!stream) return -1;
    if (stream->position > uint64_t(LONG_MAX)) return -1;
    return long(stream->position);
}

LX_API void lx_rewind(LxFile* stream) {
    if (!stream) return;
    lx_fseek(stream, 0, SEEK_SET);
    // Cleared after the seek, because the flush inside it can set error.
    stream->error = false;
}

LX_API int lx_feof(LxFile* stream) {
    return stream && stream->eof ? 1 : 0;
}

LX_API int lx_ferror(LxFile* stream) {
    return stream && stream->error ? 1 : 0;
}

LX_API void lx_clearerr(LxFile* stream) {
    if (stream) stream->eof = stream->error = false;
}
