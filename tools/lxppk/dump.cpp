/*
 * Builds a text report on one layout file by giving the same bytes to three independent readers.
 * The source parser comes first, and its output is compiled again to see whether the bytes survive
 * the round trip. The name readers and the keyboard module follow, and each runs even if an
 * earlier one refused the file, so a damaged file still gets a full report.
 */
#include "dump.h"

#include "keygrid.h"
#include "layout_names.h"
#include "layout_reader.h"
#include "ppk_file.h"
#include "source.h"

namespace lxppk {
namespace {

// Indexed by slot number, so the order must follow the slots of a key and there must be a label
// for each of the kSlotCount slots.
constexpr const char* kSlotLabels[] = {"normal", "shift", "caps", "altgr"};

// Why the name readers refuse the file, found by walking it as they do; empty when they accept it.
std::string NameReaderProblem(std::span<const uint8_t> bytes, unsigned index) {
    size_t pos = 0;
    for (size_t records = 0;; ++records) {
        // pos never exceeds the size here, thanks to the check that ends each pass, so the
        // subtraction cannot wrap.
        if (bytes.size() - pos < 4) return "the file ends inside the record run";
        uint32_t count = lxlayout::LoadLe32(bytes.data() + pos);
        if (count == 0) break;
        if (count >= lxlayout::kMaxRecordWords) return "a record of " + std::to_string(count) + " words";
        // records counts the ones already passed, so the limit itself is allowed and one more is
        // refused.
        if (records + 1 > lxlayout::kMaxNameRecords) return "more than 24 records before the word 0";
        // The count leaves out its own word: a count of 3 moves 4 + 12 = 16 bytes.
        pos += 4 + 4 * static_cast<size_t>(count);
        if (pos > bytes.size()) return "the file ends inside the record run";
    }
    // The loop leaves pos on the zero word, which is stepped over to reach the strings.
    pos += 4;
    for (unsigned i = 0;; ++i) {
        if (pos >= bytes.size()) return "the file ends before string " + std::to_string(index);
        size_t length = bytes[pos];
        if (i == index) {
            if (length >= lxlayout::kMaxNameChars)
                return "string " + std::to_string(index) + " has 64 or more characters";
            if (bytes.size() - pos - 1 < 2 * length)
                return "the file ends inside string " + std::to_string(index);
            return "";
        }
        // The step over an earlier string wraps at 256 bytes: length 130 moves 1 + 4 = 5 bytes,
        // not 261. A step past the end is caught at the top of the next pass.
        pos += 1 + (2 * length) % 256;
    }
}

}  // namespace

std::string DumpPpk(std::span<const uint8_t> bytes) {
    std::string out = "# source form\n";
    PpkParse parse = ParsePpk(bytes);
    out += PrintSource(parse.file);
    if (!parse.problem.empty()) {
        out += "# the file stops here: " + parse.problem + " (byte " + std::to_string(parse.problemOffset) +
               ")\n";
    } else if (parse.trailingBytes != 0) {
        out += "# " + std::to_string(parse.trailingBytes) + " bytes after the last whole string\n";
    }
    // The round trip is tried only for a file that parsed without a problem. The comparison covers
    // the whole input, trailing bytes included.
    if (parse.problem.empty()) {
        CompileResult again = CompileSource(PrintSource(parse.file));
        if (!again.file) {
            out += "# note: this source does not compile back (" + again.errors.front().message + ")\n";
        } else if (WritePpk(*again.file) != std::vector<uint8_t>(bytes.begin(), bytes.end())) {
            out += "# note: compiling this source gives a file that differs from this one\n";
        }
    }

    out += "\n# name readers\n";
    const char* nameLabels[] = {"identifier", "display text"};
    for (unsigned index = 0; index < 2; ++index) {
        auto name = lxlayout::ReadLayoutName(bytes, index);
        out += std::string("# ") + nameLabels[index] + ": ";
        if (name) {
            out += "\"" + Utf16ToUtf8(*name) + "\"\n";
        } else {
            std::string why = NameReaderProblem(bytes, index);
            // The walk can come back empty although the reader refused the name; then no reason is
            // printed.
            out += "unusable" + (why.empty() ? std::string() : " (" + why + ")") + "\n";
        }
    }

    out += "\n# keyboard module\n";
    lxkfull::LayoutState state;
    lxkfull::LayoutReadResult read = lxkfull::ReadLayoutFile(state, bytes);
    out += std::string("# reading: ") + (read.Ok() ? "success" : "failure") + " (" +
           lxkfull::LayoutReadStatusName(read.status) + ", " + std::to_string(read.records) +
           " records applied)\n";
    // An untouched grid is the baseline. Its positions are used on both grids without a null
    // check, so the loaded grid must still have a key at each of them.
    const lxkfull::KeyGrid plain = lxkfull::MakeKeyGrid();
    size_t changed = 0;
    for (const lxkfull::KeyPos& pos : lxkfull::CharacterKeys(plain)) {
        const lxkfull::Key& before = *plain.At(pos);
        const lxkfull::Key& after = *state.grid.At(pos);
        // The comparison runs whatever the read status, so after a failure it shows what the state
        // holds by then.
        for (size_t slot = 0; slot < lxkfull::kSlotCount; ++slot) {
            if (before.slots[slot] == after.slots[slot]) continue;
            ++changed;
            out += "#   " + Utf16ToUtf8(before.label) + " " + kSlotLabels[slot] + ": " +
                   FormatUnit(before.slots[slot], true) + " -> " + FormatUnit(after.slots[slot], true) + "\n";
        }
    }
    out += "# " + std::to_string(changed) + " slots differ from the plain labels\n";
    out += "# " + std::to_string(state.tables.size()) + " composition tables\n";
    for (const lxkfull::CompositionTable& table : state.tables) {
        const char* name = DeadKeyName(table.deadKey);
        // A dead key without a name is shown by its number, so 5 would print as "kind 5".
        out += "#   " + (name ? std::string(name) : "kind " + std::to_string(table.deadKey)) + ":";
        for (const auto& [base, result] : table.pairs) {
            out += " " + FormatUnit(base, false) + "→" + FormatUnit(result, true);
        }
        out += "\n";
    }
    return out;
}

}  // namespace lxppk
