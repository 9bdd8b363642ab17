/*
 * Turns a PpkFile into bytes and back, giving no meaning to kinds, flags or entries. WritePpk
 * emits counted records, a zero word and then counted names; ParsePpk walks the same order with
 * one offset that moves forward only past whole items. When a record does not fit, the parse stops
 * and returns what it has read so far together with the reason and the offset.
 */
#include "ppk_file.h"

#include "layout_format.h"

namespace lxppk {
namespace {

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutLe16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

std::vector<uint8_t> WritePpk(const PpkFile& file) {
    std::vector<uint8_t> out;
    for (const PpkRecord& record : file.records) {
        // The count covers the head word as well, so a record without entries has count 1 and
        // can't be mistaken for the 0 that ends the run.
        PutLe32(out, static_cast<uint32_t>(record.entries.size() + 1));
        PutLe16(out, record.kind);
        PutLe16(out, record.flags);
        for (const auto& [first, second] : record.entries) {
            PutLe16(out, first);
            PutLe16(out, second);
        }
    }
    PutLe32(out, 0);
    for (const std::u16string& name : file.names) {
        // Counts UTF-16 units, not bytes: a name of 3 units takes 1 + 6 bytes.
        out.push_back(static_cast<uint8_t>(name.size()));
        for (char16_t unit : name) PutLe16(out, static_cast<uint16_t>(unit));
    }
    return out;
}

PpkParse ParsePpk(std::span<const uint8_t> bytes) {
    PpkParse result;
    size_t pos = 0;
    // pos still marks the start of the item that failed, so it serves as the problem's offset.
    auto fail = [&](std::string problem) {
        result.problem = std::move(problem);
        result.problemOffset = pos;
        return result;
    };
    while (true) {
        if (bytes.size() - pos < 4) return fail("the file ends inside the record run");
        uint32_t count = lxlayout::LoadLe32(bytes.data() + pos);
        if (count == 0) {
            pos += 4;
            result.runEnded = true;
            break;
        }
        // Dividing what is left, instead of multiplying count by 4, avoids overflow, and it bounds
        // the reserve below. With 12 bytes left, (12 - 4) / 4 allows 2 words.
        if ((bytes.size() - pos - 4) / 4 < count)
            return fail("a record of " + std::to_string(count) + " words runs past the end of the file");
        const uint8_t* p = bytes.data() + pos + 4;
        uint32_t head = lxlayout::LoadLe32(p);
        PpkRecord record{lxlayout::RecordKind(head), lxlayout::RecordFlags(head), {}};
        record.entries.reserve(count - 1);
        for (uint32_t i = 1; i < count; ++i) {
            uint32_t word = lxlayout::LoadLe32(p + 4 * i);
            record.entries.emplace_back(lxlayout::EntryFirst(word), lxlayout::EntrySecond(word));
        }
        result.file.records.push_back(std::move(record));
        pos += 4 + 4 * static_cast<size_t>(count);
    }
    while (pos < bytes.size()) {
        size_t length = bytes[pos];
        // A name cut short leaves pos on its length byte, so that byte counts as trailing too.
        if (bytes.size() - pos - 1 < 2 * length) break;
        std::u16string name;
        for (size_t i = 0; i < length; ++i) {
            name.push_back(static_cast<char16_t>(bytes[pos + 1 + 2 * i] | bytes[pos + 2 + 2 * i] << 8));
        }
        result.file.names.push_back(std::move(name));
        pos += 1 + 2 * length;
    }
    result.trailingBytes = bytes.size() - pos;
    return result;
}

}  // namespace lxppk
