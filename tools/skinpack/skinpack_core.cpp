// Packing and checking of skin packages on the host, with minizip's zip and unzip sides.

#include "skinpack_core.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include <zip.h>

#include "thm.h"

namespace skinpack {

namespace fs = std::filesystem;

namespace {

// The reader's usual folder, "\Temp\LX000000\": names are checked against the path room it leaves.
constexpr size_t kTypicalFolderLength = 15;

// Turns UTF-16 into UTF-8 so that names and descriptor text can be compared with plain char
// constants.
std::string Utf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // A surrogate pair is joined into one code point and uses up two units: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which leaves as F0 9F 98 80.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: the euro sign, 0x20AC, becomes E2 82 AC.
            out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)),
                out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool IsAscii(const std::string& s) {
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
    // pass as ASCII.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // The sizes are compared first, because this form of std::equal reads as many characters from
    // b as a has. The casts keep negative values away from tolower, which is not defined for them.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

zip_fileinfo InfoFor(const fs::path& file) {
    zip_fileinfo info{};
    struct stat st {};
    // If the file cannot be examined, the entry gets the current time instead of failing the pack.
    std::time_t t = ::stat(file.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // minizip takes the month from 0, as std::tm does, but the full year, so only the year is
    // adjusted: 124 becomes 2024.
    info.tmz_date = {uInt(tm.tm_sec),  uInt(tm.tm_min), uInt(tm.tm_hour),
                     uInt(tm.tm_mday), uInt(tm.tm_mon), uInt(tm.tm_year + 1900)};
    return info;
}

// Collects what an entry delivers: everything of the descriptor, only the count of any other file.
class CheckSink : public lx::thm::EntrySink {
  public:
    size_t FolderLength() const override { return kTypicalFolderLength; }
    bool Create(const std::u16string& name) override {
        // Decided anew for each entry. Eleven is the length of lxtheme.ini, so names of other
        // lengths are turned away before they are converted.
        keep_ = name.size() == 11 && EqualsIgnoringAsciiCase(Utf8(name), lx::thm::kDescriptorName8);
        data_.clear();
        return true;
    }
    // Bytes of other files are dropped yet reported as taken, so that the sink itself does not end
    // the extraction.
    bool Write(const void* data, size_t size) override {
        if (keep_) data_.append(static_cast<const char*>(data), size);
        return true;
    }
    void Close(bool keep) override {
        // The text is stored only when the reader closes the entry as one to keep; an entry given
        // up halfway leaves descriptor_ as it was. A later descriptor that is kept replaces an
        // earlier one.
        if (keep && keep_) descriptor_ = data_;
    }
    const std::optional<std::string>& Descriptor() const { return descriptor_; }

  private:
    bool keep_ = false;
    std::string data_;
    std::optional<std::string> descriptor_;
};

struct Need {
    const char* section;
    const char* key;
    bool picture;
};

// What a keyboard skin needs: the name the skin lists show, the pictures of the keyboard and the label
// colours of character keys. Pushed pictures, shadows, fonts and alignment are optional.
constexpr Need kNeeds[] = {
    {"Head", "Name", false},
    {"Standard", "background", true},
    {"Standard", "display", true},
    {"Standard", "sym", true},
    {"Standard", "1", true},
    {"Standard", "2", true},
    {"Standard", "3", true},
    {"Standard", "4", true},
    {"Standard", "5", true},
    {"Standard", "6", true},
    {"Standard", "7", true},
    {"Standard", "8", true},
    {"Standard", "more", true},
    {"Standard_Colors", "font", false},
    {"Standard_Colors", "font_push", false},
};

bool IsPictureKey(const std::string& key) {
    // Built once, on the first call. Each name goes in plain and with a p added for the pushed
    // picture, so 1 and 1p both count, as do more and morep. The pushed ones are not in kNeeds,
    // but Check still wants their files when a skin names them.
    static const std::set<std::string> names = [] {
        std::set<std::string> s;
        for (const char* n :
             {"background", "display", "sym", "1", "2", "3", "4", "5", "6", "7", "8", "more"}) {
            s.insert(n);
            s.insert(std::string(n) + "p");
        }
        return s;
    }();
    return names.count(key) != 0;
}

}  // namespace

// Works in two stages: first all names and sizes are checked and sorted, and only then is an
// archive opened. A refusal in the first stage therefore leaves nothing on disk.
PackResult Pack(const fs::path& folder, const fs::path& out) {
    PackResult result;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        result.messages.push_back("no folder " + folder.string());
        return result;
    }
    std::vector<std::string> names;
    // If the folder cannot be opened, the iterator starts at its end, the loop is skipped and ec
    // is reported after it.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory()) {
            result.messages.push_back("left out folder " + name +
                                      ": the reader extracts top-level files only");
            continue;
        }
        if (!entry.is_regular_file()) continue;
        lx::thm::EntryKind kind = lx::thm::ClassifyEntryName(name);
        // One such name ends the whole pack, unlike a subfolder, which is only noted and left out.
        if (kind != lx::thm::EntryKind::File) {
            result.messages.push_back("refused " + name + ": " + lx::thm::DescribeEntryKind(kind));
            return result;
        }
        if (entry.file_size() > lx::thm::kMaxEntrySize) {
            result.messages.push_back("refused " + name + ": larger than the reader's 16 MiB per entry");
            return result;
        }
        names.push_back(name);
    }
    if (ec) {
        result.messages.push_back("cannot read " + folder.string() + ": " + ec.message());
        return result;
    }
    // The match is exact here, so a file spelled LXTHEME.INI does not count, although Check
    // accepts any ASCII case. The sort below relies on the same spelling.
    if (std::find(names.begin(), names.end(), lx::thm::kDescriptorName8) == names.end()) {
        result.messages.push_back("no lxtheme.ini in " + folder.string());
        return result;
    }
    // The descriptor goes first, so that a package cut short or damaged later still carries it.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const bool da = a == lx::thm::kDescriptorName8, db = b == lx::thm::kDescriptorName8;
        // The descriptor sorts before everything else; the others go by byte value, so B.bmp comes
        // before a.bmp. Directory order is not fixed, and sorting makes the archive order
        // repeatable.
        return da != db ? da : a < b;
    });

    // The archive grows under a second name beside the target and takes its place only when
    // complete, so an older package at out survives a failed run.
    const fs::path temp = out.string() + ".part";
    zipFile zip = zipOpen64(temp.string().c_str(), APPEND_STATUS_CREATE);
    if (!zip) {
        result.messages.push_back("cannot create " + out.string());
        return result;
    }
    bool ok = true;
    std::vector<char> block(64 * 1024);
    for (const std::string& name : names) {
        const fs::path file = folder / name;
        zip_fileinfo info = InfoFor(file);
        // Bit 11 says the name is UTF-8, for the zip tools that look at it.
        const uLong flags = IsAscii(name) ? 0 : 0x800;
        // Negative window bits ask for raw deflate data without a zlib header, which is what a zip
        // entry holds. The last 0 leaves out the 64-bit size fields, which entries under the size
        // limit checked above do not need.
        if (zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_BEST_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                    nullptr, 0, 20, flags, 0) != ZIP_OK) {
            ok = false;
            result.messages.push_back("cannot add " + name);
            break;
        }
        std::ifstream in(file, std::ios::binary);
        while (ok && in) {
            in.read(block.data(), std::streamsize(block.size()));
            // The last read usually comes up short and sets the stream's fail state while still
            // delivering bytes, so the write depends on gcount and not on the stream. A 100 KiB
            // file arrives as 65536 and then 36864 bytes.
            if (in.gcount() > 0 && zipWriteInFileInZip(zip, block.data(), unsigned(in.gcount())) != ZIP_OK)
                ok = false;
        }
        // Only a read that reached the end counts as complete. A file that could not be opened
        // never enters the loop, has no end-of-file state and fails here.
        if (!in.eof()) ok = false;
        if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
        if (!ok) {
            result.messages.push_back("cannot write " + name);
            break;
        }
        result.packed.push_back(name);
    }
    // Runs after a failure too, since it releases the handle. It also writes the central
    // directory, without which the archive cannot be listed, so its result counts as much as any
    // entry's.
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    if (ok) fs::rename(temp, out, ec);
    if (!ok || ec) {
        fs::remove(temp, ec);
        if (result.messages.empty()) result.messages.push_back("cannot write " + out.string());
        // No package was delivered, so no entry may be listed as packed.
        result.packed.clear();
        return result;
    }
    result.ok = true;
    return result;
}

// Runs the reader's own extraction into a CheckSink, then tests the descriptor it caught against
// kNeeds and the extracted names. A result with opened false means that no archive could be
// opened, which is different from one that has findings.
CheckResult Check(const fs::path& package) {
    CheckResult result;
    zlib_filefunc64_def functions{};
    fill_fopen64_filefunc(&functions);
    // Opened as the device's reader opens it, so that a package with a long comment is judged the same.
    unzFile zip = lx::thm::OpenArchive(package.string().c_str(), functions);
    if (!zip) return result;
    result.opened = true;
    unz_global_info64 global{};
    CheckSink sink;
    bool stopped = false;
    bool descriptorAtTop = false;
    std::vector<std::string> extractedLower;
    if (unzGetGlobalInfo64(zip, &global) == UNZ_OK && global.number_entry > 0 &&
        unzGoToFirstFile(zip) == UNZ_OK) {
        // One budget is passed by address to every extraction, so the limit covers the package as
        // a whole.
        uint64_t budget = lx::thm::kMaxPackageSize;
        for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
            unz_file_info64 info{};
            char raw[lx::thm::kMaxEntryName + 1] = {};
            unzGetCurrentFileInfo64(zip, &info, raw, sizeof raw, nullptr, 0, nullptr, 0);
            // The length in the archive may be greater than the buffer, so the name is cut to what
            // raw can hold.
            const std::string name(raw, std::min<size_t>(info.size_filename, lx::thm::kMaxEntryName));
            // The walk goes on after a stop only to name the entries that the reader would never
            // get to; nothing more is extracted.
            if (stopped) {
                result.findings.push_back("not reached " + name + ": extraction stopped at an earlier entry");
            } else if (i >= lx::thm::kMaxEntries) {
                result.findings.push_back("not reached " + name + ": beyond the reader's 4096 entries");
            } else {
                lx::thm::EntryResult r = lx::thm::ExtractCurrentEntry(zip, sink, &budget);
                if (r.code != UNZ_OK) {
                    stopped = true;
                    // A CRC mismatch is known by its code, so it is worded here; the other
                    // failures are described from the refusal.
                    std::string why = r.code == UNZ_CRCERROR ? "CRC mismatch" : lx::thm::DescribeRefusal(r.refusal);
                    result.findings.push_back("stops at " + name + ": " + why + " (error " +
                                              std::to_string(r.code) + "); nothing after it is extracted");
                } else if (r.kind != lx::thm::EntryKind::File) {
                    if (r.kind != lx::thm::EntryKind::Folder)
                        result.findings.push_back("skipped " + name + ": " +
                                                  lx::thm::DescribeEntryKind(r.kind));
                    if (r.kind == lx::thm::EntryKind::Subfolder) {
                        // The part after the last separator of either kind: skin/lxtheme.ini gives
                        // lxtheme.ini. This explains a missing descriptor that is in the package
                        // but in the wrong place.
                        const std::string base = name.substr(name.find_last_of("/\\") + 1);
                        if (EqualsIgnoringAsciiCase(base, lx::thm::kDescriptorName8))
                            result.findings.push_back("descriptor " + name + " is not at the top level");
                    }
                } else {
                    result.extracted.push_back(name);
                    // A lower-case copy is kept for the picture lookup below, while extracted
                    // keeps the spelling of the archive.
                    std::string lower = name;
                    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
                    extractedLower.push_back(lower);
                    if (EqualsIgnoringAsciiCase(name, lx::thm::kDescriptorName8)) descriptorAtTop = true;
                }
            }
            if (i + 1 < global.number_entry && unzGoToNextFile(zip) != UNZ_OK) break;
        }
    }
    unzClose(zip);

    // Without the descriptor's text no key can be tested, so the check ends here with the findings
    // so far.
    if (!descriptorAtTop || !sink.Descriptor()) {
        result.findings.push_back("missing lxtheme.ini: the keyboard gets no descriptor entries");
        return result;
    }
    lx::thm::MemoryPieceSource source(*sink.Descriptor());
    lx::thm::DescriptorTable table;
    if (int parsed = lx::thm::ParseDescriptor(source, table); parsed != lx::thm::kDescriptorOk) {
        result.findings.push_back(std::string("lxtheme.ini cannot be read: ") + lx::thm::DescribeDescriptorResult(parsed));
        return result;
    }
    auto find = [&](const char* section, const char* key) -> const lx::thm::DescriptorEntry* {
        for (const auto& e : table.entries)
            if (Utf8(e.section) == section && Utf8(e.key) == key) return &e;
        return nullptr;
    };
    for (const Need& need : kNeeds)
        if (!find(need.section, need.key))
            result.findings.push_back(std::string("missing key [") + need.section + "] " + need.key);
    // Every picture the keyboard loads must be a file the reader extracts (the first value counts).
    std::set<std::string> seen;
    for (const auto& e : table.entries) {
        const std::string key = Utf8(e.key);
        // insert comes last in the chain, so only picture keys of this section are remembered.
        // With background=a.bmp followed by background=b.bmp, only a.bmp is looked up.
        if (Utf8(e.section) != "Standard" || !IsPictureKey(key) || !seen.insert(key).second) continue;
        std::string value = Utf8(e.value), lower = value;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        // Compared in lower case on both sides, so BACK.BMP in the descriptor finds an entry named
        // back.bmp.
        if (std::find(extractedLower.begin(), extractedLower.end(), lower) == extractedLower.end())
            result.findings.push_back("missing picture [Standard] " + key + "=" + value +
                                      ": no such file is extracted");
    }
    return result;
}

}  // namespace skinpack
