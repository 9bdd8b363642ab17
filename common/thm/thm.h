// Skin package routines: extraction of a package's top-level entries into a folder, the descriptor reader
// and the cleaning of an extraction folder. The theme package reader (lxthm.dll) wraps them with its
// exports, and the control-panel applet compiles the same code in for its skin listing and installation.
//
// Everything that touches files runs on a device thread and goes through the device's file calls, with
// paths kept in UTF-16 from end to end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unzip.h>

#include "lx/base.h"

namespace lx::thm {

// The descriptor every package holds at its top level.
inline constexpr char16_t kDescriptorName[] = u"lxtheme.ini";
inline constexpr char kDescriptorName8[] = "lxtheme.ini";

// Entries are streamed through one block of this size.
inline constexpr size_t kTransferSize = 8192;
// Entry names are 8-bit strings of at most this many bytes.
inline constexpr size_t kMaxEntryName = 255;
// Limits against zip bombs: an entry whose declared or delivered size passes kMaxEntrySize is refused, and
// extraction stops once a package has delivered kMaxPackageSize bytes in all or kMaxEntries entries were
// looked at. Real skins are a few hundred kilobytes of pictures.
inline constexpr uint64_t kMaxEntrySize = 16u << 20;
inline constexpr uint64_t kMaxPackageSize = 128u << 20;
inline constexpr unsigned kMaxEntries = 4096;
// Buffer sizes of the platform contract, in UTF-16 units with the terminator.
inline constexpr size_t kPathChars = MAX_PATH;
// A descriptor line is read in pieces of at most this many characters.
inline constexpr int kDescriptorPiece = 1023;

// Limits of the descriptor: a real one is a few kilobytes and a hundred entries. A descriptor whose text
// passes kMaxDescriptorSize characters, or that gives more than kMaxDescriptorEntries entries, is refused
// whole, so that a small package of millions of short lines cannot make the table take gigabytes (every entry
// carries its own copy of the section name).
inline constexpr size_t kMaxDescriptorSize = 1u << 20;
inline constexpr int32_t kMaxDescriptorEntries = 65536;
// The characters the table holds (section, key and value of every entry) are bounded as well, since a long
// section name over many short lines multiplies within the size limit.
inline constexpr size_t kMaxDescriptorHeld = 4u << 20;

// Results of the descriptor reader.
inline constexpr int kDescriptorOk = 0;
inline constexpr int kDescriptorCannotOpen = 0x101;
inline constexpr int kDescriptorNoMemory = 0x301;
inline constexpr int kDescriptorTooLarge = 0x302;
inline constexpr int kDescriptorTooManyEntries = 0x303;
// A short reason for a result of the descriptor reader, for tools that say why a descriptor gave nothing.
const char* DescribeDescriptorResult(int result);

// What the reader does with an entry, judged from its stored name alone.
enum class EntryKind {
    File,       // a top-level file: extracted
    Folder,     // a folder entry (name ends in a separator): nothing to do
    Subfolder,  // a file inside a folder of the archive: skipped
    Unsafe,     // "." or "..", a drive, a leading separator: could land outside the folder, skipped
    BadName,    // empty, longer than 255 bytes or with characters the device refuses in a name: skipped
};

// The entry's name as the device will see it: UTF-8 when the bytes are valid UTF-8 (the zip's UTF-8 flag,
// or Info-ZIP and Python on a UTF-8 host), else one character per byte, as the device's 8-bit file calls
// read names.
std::u16string WidenEntryName(std::string_view name);
EntryKind ClassifyEntryName(std::string_view name);
// A short reason for a kind that is not File, for tools that explain what the reader skipped.
const char* DescribeEntryKind(EntryKind kind);

// Where extracted entries go. The device implementation writes files in a device folder; the fuzz targets
// and tools use their own.
class EntrySink {
  public:
    virtual ~EntrySink() = default;
    // Characters the destination folder adds in front of a name (a path limit of kPathChars - 1 applies).
    virtual size_t FolderLength() const = 0;
    // Opens the destination for a top-level name; false when it cannot be made.
    virtual bool Create(const std::u16string& name) = 0;
    // Writes a block whole; false when it cannot.
    virtual bool Write(const void* data, size_t size) = 0;
    // Ends the file; keep is false for an entry that turned out damaged, whose partial file is removed.
    virtual void Close(bool keep) = 0;
};

// Why an entry stopped the extraction, for tools that explain it; None for an entry that did not.
enum class Refusal {
    None,
    Encrypted,        // no password is ever supplied
    TooLarge,         // its declared size passes kMaxEntrySize
    OverBudget,       // the package has delivered kMaxPackageSize bytes before it
    Zip64Unreadable,  // ZIP64 sizes the zip layer cannot read (see ExtractCurrentEntry)
    SizeMismatch,     // the data does not deliver the declared size
    CrcMismatch,      // the data does not match its CRC-32
    Damaged,          // the zip layer cannot read its headers or data
    WriteFailed,      // the destination file could not be written
    NoMemory,         // no transfer block
};
const char* DescribeRefusal(Refusal refusal);

// The reader's outcome of one entry.
struct EntryResult {
    int code = UNZ_OK;  // 0, or the zip layer's negative error code that stops the extraction
    EntryKind kind = EntryKind::File;
    Refusal refusal = Refusal::None;  // set whenever code is not 0
    bool written = false;             // a file was made and kept
    uint64_t size = 0;                // bytes delivered
    uint64_t declared = 0;            // uncompressed size from the central directory, ZIP64 field included
};

// Extracts the archive's current entry into the sink. The data is read to its very end so that the zip layer
// checks the CRC-32, and a declared size that the data does not deliver is an error (UNZ_BADZIPFILE).
// Entries beyond kMaxEntrySize, and encrypted ones, are refused with UNZ_BADZIPFILE.
// The zip layer as shipped does not take sizes from an entry's ZIP64 extra field on 64-bit hosts (it
// compares them with a 64-bit all-ones), so the reader reads that field itself: an entry whose only ZIP64
// field is its uncompressed size is extracted with its size and CRC-32 checked here; one whose compressed
// size is a ZIP64 field is refused as Zip64Unreadable, since the layer would read past its data.
EntryResult ExtractCurrentEntry(unzFile zip, EntrySink& sink, uint64_t* budget = nullptr);

// Extracts every entry, from the first, until one reports an error, the count of the central directory is
// reached or there is no next entry; returns the first error or 0. Does not close the archive.
int ExtractEntries(unzFile zip, EntrySink& sink);

// Opens an archive over any file functions; name goes to their open function. The zip layer looks for the
// end record only in the last 65535 bytes, searching from the end, so it misses the record behind a comment
// of more than 65513 bytes (the format allows 65535) and takes a record's signature inside a comment for the
// record. The reader finds the record itself and, for an archive with a comment, opens it through a view of
// the file that ends with that record. Null when it cannot be opened.
unzFile OpenArchive(const void* name, const zlib_filefunc64_def& functions);
// Opens a package through the device's own file calls (UTF-16 path); null when it cannot be opened.
unzFile OpenPackage(const char16_t* path);
// The file functions OpenPackage uses; the path handed to unzOpen2_64 is a char16_t string.
void FillDeviceFileFunctions(zlib_filefunc64_def& functions);

// Extracts a package into an existing device folder (with its trailing backslash). Returns 0, the first
// entry's error, or UNZ_ERRNO when the package cannot be opened.
int ExtractPackageToFolder(const char16_t* package, std::u16string_view folder);

// The extraction folder's name: the temporary folder, "LX", the number formatted with "LX%06i", no trailing
// backslash. The path is cut to kPathChars - 2 characters so that the backslash still fits.
std::u16string ExtractionFolderName(std::u16string_view tempPath, int number);
// True for a path of the form <temporary folder>LX<six digits>\, the only folders CleanUpFolder touches.
bool IsExtractionFolder(std::u16string_view folder);

// Deletes every file that "*.*" finds in a folder given with its trailing backslash; folders inside it are
// left alone. Returns the number of files deleted.
int DeleteFolderFiles(std::u16string_view folder);

// The per-process state of the theme package reader: the remembered extraction folder.
struct ExtractionState {
    char16_t folder[kPathChars] = {};  // with its trailing backslash; empty when none is remembered
};

// LXTHM_Extract: makes a fresh LX folder under the temporary folder (number from the runtime's generator
// seeded with the tick count), extracts the package's top-level entries into it and copies the folder path
// (trailing backslash, at most kPathChars - 1 characters) into out when out is given. Never fails as a whole.
void Extract(ExtractionState& state, const char16_t* package, char16_t* out);
// LXTHM_CleanUp: deletes the remembered folder's files and the folder, then forgets it. Does nothing when no
// folder is remembered or the remembered path is not an extraction folder.
void CleanUp(ExtractionState& state);

// ---- descriptor ----

struct DescriptorEntry {
    std::u16string section;
    std::u16string key;
    std::u16string value;
};

// The entries of one descriptor in file order, built by one read and freed with the table.
struct DescriptorTable {
    int32_t count = 0;
    int32_t capacity = 0;  // starts at 100 and grows by 100 when nearly full
    std::u16string path;
    std::vector<DescriptorEntry> entries;
};

// A source of descriptor pieces with fgetws's contract: at most size - 1 characters up to and including a
// line feed, zero-terminated; false at the end of the file or on a read error.
class PieceSource {
  public:
    virtual ~PieceSource() = default;
    virtual bool Next(char16_t* buffer, int size) = 0;
};

// Pieces of an 8-bit text held in memory, read as the device's text mode reads a file: CR LF becomes LF and
// every byte is one character.
class MemoryPieceSource : public PieceSource {
  public:
    explicit MemoryPieceSource(std::string_view text) : text_(text) {}
    bool Next(char16_t* buffer, int size) override;

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

// The descriptor grammar over any source of pieces; returns kDescriptorOk, kDescriptorNoMemory,
// kDescriptorTooLarge or kDescriptorTooManyEntries. On failure the table is left empty.
int ParseDescriptor(PieceSource& source, DescriptorTable& table);
// Opens the device file in text mode and parses it; kDescriptorCannotOpen when it cannot be opened.
int ReadDescriptor(const char16_t* path, DescriptorTable& table);

// The caller's entry function of LXTHM_GetIni.
using EntryProc = void (*)(const WCHAR* section, const WCHAR* key, const WCHAR* value);
// LXTHM_GetIni: reads <folder>lxtheme.ini and hands every entry to proc in order (none when the file cannot
// be read); with no proc the descriptor is read and discarded.
void GetIni(const ExtractionState& state, EntryProc proc);

}  // namespace lx::thm
