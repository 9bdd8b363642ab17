// The descriptor reader: lxtheme.ini read line by line in pieces of 1023 characters into a table of
// (section, key, value) entries in file order.

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "thm.h"

#include "lx/crtio.h"

namespace lx::thm {

namespace {

constexpr int32_t kGrowth = 100;

class DevicePieceSource : public PieceSource {
  public:
    explicit DevicePieceSource(LxFile* file) : file_(file) {}
    bool Next(char16_t* buffer, int size) override { return lx_fgetws(buffer, size, file_) != nullptr; }

  private:
    LxFile* file_;
};

struct FileCloser {
    void operator()(LxFile* f) const { lx_fclose(f); }
};

// Appends one entry, growing the table's capacity by 100 whenever it is nearly full; returns the limit's
// result instead when the entry would pass one.
int Append(DescriptorTable& table, std::u16string_view section, std::u16string_view key,
           std::u16string_view value, size_t& held) {
    if (table.count >= kMaxDescriptorEntries) return kDescriptorTooManyEntries;
    held += section.size() + key.size() + value.size();
    if (held > kMaxDescriptorHeld) return kDescriptorTooLarge;
    if (table.count + 1 >= table.capacity) {
        if (table.capacity > INT32_MAX - kGrowth) throw std::bad_alloc();
        table.capacity += kGrowth;
    }
    table.entries.push_back(
        DescriptorEntry{std::u16string(section), std::u16string(key), std::u16string(value)});
    ++table.count;
    return kDescriptorOk;
}

// Empties the table of a descriptor that gives nothing.
int Fail(DescriptorTable& table, int result) {
    table = DescriptorTable{};
    return result;
}

}  // namespace

const char* DescribeDescriptorResult(int result) {
    switch (result) {
        case kDescriptorOk:
            return "read";
        case kDescriptorCannotOpen:
            return "lxtheme.ini cannot be opened";
        case kDescriptorNoMemory:
            return "out of memory for the descriptor table";
        case kDescriptorTooLarge:
            return "lxtheme.ini is larger than the reader's 1 MiB of text (or its entries hold more than "
                   "4 Mi characters with their section names)";
        case kDescriptorTooManyEntries:
            return "lxtheme.ini has more than the reader's 65536 entries";
    }
    return "unknown descriptor result";
}

bool MemoryPieceSource::Next(char16_t* buffer, int size) {
    if (size < 2 || pos_ >= text_.size()) return false;
    int n = 0;
    while (n < size - 1 && pos_ < text_.size()) {
        char c = text_[pos_];
        // Text mode: CR LF arrives as LF; a lone CR stays.
        if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
            ++pos_;
            continue;
        }
        buffer[n++] = char16_t(static_cast<unsigned char>(c));
        ++pos_;
        if (c == '\n') break;
    }
    buffer[n] = 0;
    return true;
}

int ParseDescriptor(PieceSource& source, DescriptorTable& table) {
    table = DescriptorTable{};
    try {
        table.capacity = kGrowth;
        char16_t line[kDescriptorPiece + 1];
        std::u16string section;
        bool haveSection = false;
        size_t read = 0, held = 0;
        while (source.Next(line, kDescriptorPiece + 1)) {
            line[kDescriptorPiece] = 0;
            const size_t length = std::char_traits<char16_t>::length(line);
            // Comments and short lines count too: the limit is on what is read, not on what is kept.
            read += length;
            if (read > kMaxDescriptorSize) return Fail(table, kDescriptorTooLarge);
            // The length that decides about short lines is taken before the line feed goes.
            if (length < 2 || line[0] == u'#') continue;
            std::u16string_view text(line, line[length - 1] == u'\n' ? length - 1 : length);
            if (text.front() == u'[' && text.size() >= 2 && text.back() == u']') {
                section.assign(text.substr(1, text.size() - 2));
                haveSection = true;
                continue;
            }
            if (!haveSection) continue;
            // Key: the first run of characters other than '='; value: the next run; the rest is dropped.
            const size_t keyStart = text.find_first_not_of(u'=');
            // A line of nothing but '=' has no key to deliver.
            if (keyStart == std::u16string_view::npos) continue;
            const size_t keyEnd = std::min(text.find(u'=', keyStart), text.size());
            std::u16string_view key = text.substr(keyStart, keyEnd - keyStart);
            std::u16string_view value;
            const size_t valueStart = text.find_first_not_of(u'=', keyEnd);
            if (valueStart != std::u16string_view::npos) {
                const size_t valueEnd = std::min(text.find(u'=', valueStart), text.size());
                value = text.substr(valueStart, valueEnd - valueStart);
            }
            // A key without a value is delivered with an empty one: the caller decides what it means.
            if (int r = Append(table, section, key, value, held); r != kDescriptorOk) return Fail(table, r);
        }
    } catch (const std::bad_alloc&) {
        table = DescriptorTable{};
        return kDescriptorNoMemory;
    } catch (const std::length_error&) {
        table = DescriptorTable{};
        return kDescriptorNoMemory;
    }
    return kDescriptorOk;
}

int ReadDescriptor(const char16_t* path, DescriptorTable& table) {
    table = DescriptorTable{};
    if (!path) return kDescriptorCannotOpen;
    std::unique_ptr<LxFile, FileCloser> file(lx__wfopen(path, u"rt"));
    if (!file) return kDescriptorCannotOpen;
    DevicePieceSource source(file.get());
    int r = ParseDescriptor(source, table);
    if (r != kDescriptorOk) return r;
    try {
        table.path = path;
    } catch (const std::bad_alloc&) {
        table = DescriptorTable{};
        return kDescriptorNoMemory;
    }
    return kDescriptorOk;
}

void GetIni(const ExtractionState& state, EntryProc proc) {
    // With no folder remembered there is no descriptor to read: a bare name would resolve from the root.
    const std::u16string_view folder(state.folder);
    if (folder.empty()) return;
    const std::u16string path = std::u16string(folder) + kDescriptorName;
    if (path.size() > kPathChars - 1) return;
    DescriptorTable table;
    if (ReadDescriptor(path.c_str(), table) != kDescriptorOk || !proc) return;
    for (const DescriptorEntry& e : table.entries) proc(e.section.c_str(), e.key.c_str(), e.value.c_str());
}

}  // namespace lx::thm
