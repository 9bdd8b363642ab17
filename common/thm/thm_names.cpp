// How the reader judges an entry's stored name, shared by the extraction and the packer's check.

#include <algorithm>
#include <string>
#include <string_view>

#include "thm.h"

namespace lx::thm {

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Characters the device refuses in a file name.
bool IsRefusedChar(char16_t c) {
    return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'*' ||
           c == u'?';
}

// A strict UTF-8 decoder: nullopt on any malformed, overlong or surrogate sequence.
std::optional<std::u16string> DecodeUtf8(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        char32_t minimum;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        if (i + size_t(extra) >= bytes.size()) return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += size_t(extra) + 1;
    }
    return out;
}

bool OnlyDots(std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c == '.'; });
}

}  // namespace

std::u16string WidenEntryName(std::string_view name) {
    if (auto utf8 = DecodeUtf8(name)) return *utf8;
    std::u16string out;
    out.reserve(name.size());
    for (char c : name) out.push_back(char16_t(static_cast<unsigned char>(c)));
    return out;
}

EntryKind ClassifyEntryName(std::string_view name) {
    if (name.empty() || name.size() > kMaxEntryName) return EntryKind::BadName;
    // Whatever its path, an entry whose last part is empty creates nothing, so it can never escape.
    if (IsSeparator(name.back())) return EntryKind::Folder;
    if (IsSeparator(name.front())) return EntryKind::Unsafe;
    bool nested = false;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !IsSeparator(name[i])) continue;
        std::string_view part = name.substr(start, i - start);
        // "." and ".." walk the device path; a run of dots is refused with them rather than trusted.
        if (OnlyDots(part)) return EntryKind::Unsafe;
        // "C:" names a drive on the platform's relatives; the device refuses ':' anyway.
        if (part.find(':') != std::string_view::npos) return EntryKind::Unsafe;
        if (i < name.size()) nested = true;
        start = i + 1;
    }
    if (nested) return EntryKind::Subfolder;
    const std::u16string wide = WidenEntryName(name);
    if (std::any_of(wide.begin(), wide.end(), IsRefusedChar)) return EntryKind::BadName;
    return EntryKind::File;
}

const char* DescribeEntryKind(EntryKind kind) {
    switch (kind) {
        case EntryKind::File:
            return "extracted";
        case EntryKind::Folder:
            return "folder entry, no folder is made";
        case EntryKind::Subfolder:
            return "inside a folder of the archive, only top-level entries are extracted";
        case EntryKind::Unsafe:
            return "name could point outside the extraction folder (., .., drive or leading separator)";
        case EntryKind::BadName:
            return "name cannot be a device file name (empty, over 255 bytes or a refused character)";
    }
    return "?";
}

}  // namespace lx::thm
