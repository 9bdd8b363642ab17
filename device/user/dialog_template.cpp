#include "user/dialog_template.h"

#include <cstring>

namespace lx::user {

namespace {

// A cursor over the template's bytes; every read checks the end and sets `bad` rather than read past it.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> b) : b_(b) {}
    bool bad = false;
    size_t pos = 0;

    WORD Word() {
        if (!Need(2)) return 0;
        WORD v = WORD(b_[pos] | (b_[pos + 1] << 8));
        pos += 2;
        return v;
    }
    DWORD Dword() {
        DWORD lo = Word();
        DWORD hi = Word();
        return lo | (hi << 16);
    }
    short Short() { return short(Word()); }
    BYTE Byte() {
        if (!Need(1)) return 0;
        return b_[pos++];
    }
    // A string of UTF-16 units up to its terminator, which must lie inside the template.
    std::u16string String() {
        std::u16string s;
        for (;;) {
            WORD c = Word();
            if (bad || c == 0) return s;
            s.push_back(char16_t(c));
        }
    }
    NameOrOrdinal NameOrOrd() {
        NameOrOrdinal n;
        if (!Need(2)) return n;
        WORD first = WORD(b_[pos] | (b_[pos + 1] << 8));
        if (first == 0xFFFF) {
            pos += 2;
            n.ordinal = Word();
            // Ordinal 0 would read as "none"; no compiler writes it, so it is refused as damage.
            if (n.ordinal == 0) bad = true;
            return n;
        }
        n.name = String();
        return n;
    }
    void AlignDword() {
        size_t aligned = (pos + 3) & ~size_t(3);
        // The padding after the last item may be missing; only padding that leads somewhere is needed.
        pos = aligned;
    }
    std::vector<uint8_t> Bytes(size_t n) {
        if (!Need(n)) return {};
        std::vector<uint8_t> v(b_.begin() + long(pos), b_.begin() + long(pos + n));
        pos += n;
        return v;
    }

  private:
    bool Need(size_t n) {
        if (bad || pos > b_.size() || b_.size() - pos < n) {
            bad = true;
            return false;
        }
        return true;
    }
    std::span<const uint8_t> b_;
};

}  // namespace

std::u16string ClassOfOrdinal(WORD ordinal) {
    switch (ordinal) {
        case 0x80:
            return u"BUTTON";
        case 0x81:
            return u"EDIT";
        case 0x82:
            return u"STATIC";
        case 0x83:
            return u"LISTBOX";
        case 0x84:
            return u"SCROLLBAR";
        case 0x85:
            return u"COMBOBOX";
        default:
            return {};
    }
}

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const uint8_t> bytes) {
    Reader r(bytes);
    DialogTemplate t;
    WORD first = r.Word();
    WORD second = r.Word();
    if (r.bad) return std::nullopt;
    WORD count = 0;
    if (first == 1 && second == 0xFFFF) {
        t.extended = true;
        t.helpId = r.Dword();
        t.exStyle = r.Dword();
        t.style = r.Dword();
    } else {
        t.style = DWORD(first) | (DWORD(second) << 16);
        t.exStyle = r.Dword();
    }
    count = r.Word();
    t.x = r.Short();
    t.y = r.Short();
    t.cx = r.Short();
    t.cy = r.Short();
    t.menu = r.NameOrOrd();
    t.cls = r.NameOrOrd();
    t.title = r.String();
    if (t.style & 0x40 /* DS_SETFONT */) {
        t.hasFont = true;
        t.pointSize = r.Word();
        if (t.extended) {
            t.weight = r.Word();
            t.italic = r.Byte();
            t.charset = r.Byte();
        }
        t.face = r.String();
    }
    if (r.bad) return std::nullopt;
    // Each item takes at least 18 bytes, so a count the remaining bytes cannot hold is a lie told up front.
    size_t minItem = t.extended ? 26 : 22;
    if (size_t(count) * minItem > bytes.size()) return std::nullopt;
    t.items.reserve(count);
    for (WORD i = 0; i < count; ++i) {
        r.AlignDword();
        DialogItemTemplate it;
        if (t.extended) {
            it.helpId = r.Dword();
            it.exStyle = r.Dword();
            it.style = r.Dword();
        } else {
            it.style = r.Dword();
            it.exStyle = r.Dword();
        }
        it.x = r.Short();
        it.y = r.Short();
        it.cx = r.Short();
        it.cy = r.Short();
        it.id = t.extended ? r.Dword() : r.Word();
        it.cls = r.NameOrOrd();
        it.text = r.NameOrOrd();
        WORD extra = r.Word();
        if (r.bad) return std::nullopt;
        if (extra) {
            std::vector<uint8_t> data = r.Bytes(extra);
            if (r.bad) return std::nullopt;
            // The control receives the size word followed by the data, as the platform hands it over.
            it.data.resize(2 + data.size());
            it.data[0] = uint8_t(extra & 0xFF);
            it.data[1] = uint8_t(extra >> 8);
            std::memcpy(it.data.data() + 2, data.data(), data.size());
        }
        if (it.cls.Empty()) return std::nullopt;
        t.items.push_back(std::move(it));
    }
    if (r.bad) return std::nullopt;
    t.size = std::min(r.pos, bytes.size());
    return t;
}

}  // namespace lx::user
