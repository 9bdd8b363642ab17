/*
 * Reads and writes single registry values, and lists subkeys, through the exported Reg* calls,
 * opening and closing a key around each operation. The typed readers and writers convert between
 * C++ values and raw bytes, while ReadRaw and WriteRaw do the registry work beneath them. Readers
 * report failure as nullopt or an empty list and writers as false, without the error code. No
 * handle or other state is kept between calls.
 */
#include "kernel/regutil.h"

#include "lx/registry.h"

namespace lx {

namespace {
// Closes the handle on whichever return path is taken. A failed open leaves h null, and then there
// is nothing to close.
struct Key {
    HKEY h = nullptr;
    ~Key() {
        if (h) RegCloseKey(h);
    }
};

std::optional<std::vector<BYTE>> ReadRaw(HKEY root, std::u16string_view path, std::u16string_view name,
                                         DWORD* type) {
    Key k;
    // The calls take terminated strings and a view need not end in a terminator, hence the copies.
    std::u16string p(path), n(name);
    if (RegOpenKeyExW(root, p.c_str(), 0, 0, &k.h) != ERROR_SUCCESS) return std::nullopt;
    DWORD size = 0;
    // The first call asks for the size and the second fetches the bytes. If the value grows in
    // between, the second fails and the reader returns nullopt.
    if (RegQueryValueExW(k.h, n.c_str(), nullptr, type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::vector<BYTE> data(size);
    if (RegQueryValueExW(k.h, n.c_str(), nullptr, type, data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    // The value may have shrunk between the calls, so the vector is cut to the size the second one
    // reported.
    data.resize(size);
    return data;
}

bool WriteRaw(HKEY root, std::u16string_view path, std::u16string_view name, DWORD type, const void* data,
              size_t size) {
    Key k;
    std::u16string p(path), n(name);
    DWORD disp = 0;
    // Creates the key when it is missing, so writers need no separate step for that.
    if (RegCreateKeyExW(root, p.c_str(), 0, nullptr, 0, 0, nullptr, &k.h, &disp) != ERROR_SUCCESS) return false;
    return RegSetValueExW(k.h, n.c_str(), 0, type, static_cast<const BYTE*>(data), DWORD(size)) == ERROR_SUCCESS;
}

std::u16string FromBytes(const std::vector<BYTE>& data) {
    std::u16string s(data.size() / 2, u'\0');
    // Builds each character from its low byte and then its high byte. An odd last byte is dropped:
    // 41 00 42 gives just "A".
    for (size_t i = 0; i < s.size(); ++i) s[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    return s;
}
}  // namespace

std::optional<DWORD> RegReadDword(HKEY root, std::u16string_view path, std::u16string_view name) {
    DWORD type = 0;
    auto d = ReadRaw(root, path, name, &type);
    if (!d || type != REG_DWORD || d->size() != 4) return std::nullopt;
    // The top byte is widened to DWORD first, because shifting 0x80 or more by 24 as an int would
    // reach the sign bit.
    return DWORD((*d)[0] | ((*d)[1] << 8) | ((*d)[2] << 16) | (DWORD((*d)[3]) << 24));
}

std::optional<std::u16string> RegReadString(HKEY root, std::u16string_view path, std::u16string_view name) {
    DWORD type = 0;
    auto d = ReadRaw(root, path, name, &type);
    if (!d || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    std::u16string s = FromBytes(*d);
    // Stored text normally includes its terminator, so the string ends at the first one; text
    // without one is kept whole.
    if (auto z = s.find(u'\0'); z != std::u16string::npos) s.resize(z);
    return s;
}

std::vector<std::u16string> RegReadMultiString(HKEY root, std::u16string_view path, std::u16string_view name) {
    DWORD type = 0;
    auto d = ReadRaw(root, path, name, &type);
    std::vector<std::u16string> out;
    if (!d) return out;
    std::u16string s = FromBytes(*d);
    if (type == REG_SZ || type == REG_EXPAND_SZ) s += u'\0';
    size_t start = 0;
    // The list ends at an empty string: "a", 0, "bc", 0, 0 yields "a" from 0 and "bc" from 2, then
    // finds a terminator right at 5 and stops.
    while (start < s.size()) {
        size_t z = s.find(u'\0', start);
        if (z == std::u16string::npos) z = s.size();
        if (z == start) break;
        out.push_back(s.substr(start, z - start));
        start = z + 1;
    }
    return out;
}

std::optional<std::vector<BYTE>> RegReadBinary(HKEY root, std::u16string_view path, std::u16string_view name) {
    DWORD type = 0;
    return ReadRaw(root, path, name, &type);
}

bool RegWriteDword(HKEY root, std::u16string_view path, std::u16string_view name, DWORD value) {
    BYTE b[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    return WriteRaw(root, path, name, REG_DWORD, b, 4);
}

bool RegWriteString(HKEY root, std::u16string_view path, std::u16string_view name, std::u16string_view value) {
    std::u16string v(value);
    // The size is in bytes and includes the terminator, so "ab" is stored as 6.
    return WriteRaw(root, path, name, REG_SZ, v.c_str(), (v.size() + 1) * 2);
}

bool RegWriteBinary(HKEY root, std::u16string_view path, std::u16string_view name, const void* data, size_t size) {
    return WriteRaw(root, path, name, REG_BINARY, data, size);
}

std::vector<std::u16string> RegSubkeys(HKEY root, std::u16string_view path) {
    std::vector<std::u16string> out;
    Key k;
    std::u16string p(path);
    if (RegOpenKeyExW(root, p.c_str(), 0, 0, &k.h) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        // Reset on each pass, because the call replaces it with the length of the name it
        // returned.
        DWORD len = 256;
        if (RegEnumKeyExW(k.h, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        out.emplace_back(name, len);
    }
    return out;
}

std::u16string Hex4(DWORD value) {
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string s;
    // Runs at least once, so 0 gives "0" and is padded to "0000". 0x409 becomes "0409", while a
    // value above 0xFFFF keeps its extra digits.
    do {
        s.insert(s.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value);
    while (s.size() < 4) s.insert(s.begin(), u'0');
    return s;
}

}  // namespace lx
