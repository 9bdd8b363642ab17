/*
 * Wraps registry access in a key object whose constructor opens or creates the key and whose
 * destructor closes it. A failed open leaves the handle null; the value methods check for that, so
 * reads give their fallback or an empty string and writes do nothing, with no error reported. Most
 * of the free functions build a temporary key for a single call, so even a read through them can
 * create the key.
 */
#include "cpl_keys.h"

#include <algorithm>

namespace lxcpl {

CplKey::CplKey(HKEY root, const char16_t* path) {
    // The root is borrowed: owned_ stays false, so the destructor does not close it.
    if (!path || !*path) {
        key_ = root;
        return;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        key_ = key;
        owned_ = true;
    }
}

CplKey::~CplKey() {
    if (owned_ && key_) RegCloseKey(key_);
}

DWORD CplKey::Dword(const char16_t* name) const {
    return DwordOr(name, 0);
}

DWORD CplKey::DwordOr(const char16_t* name, DWORD fallback) const {
    if (!key_) return fallback;
    DWORD value = 0, size = sizeof value, type = 0;
    // A value larger than four bytes fails here with ERROR_MORE_DATA and gives the fallback, as a
    // missing one does.
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
        return fallback;
    return value;
}

std::u16string CplKey::String(const char16_t* name) const {
    if (!key_) return {};
    WCHAR buffer[kMaxSettingChars + 1] = {};
    // One WCHAR is held back so that the terminator set below fits. In the 1022 bytes offered, 510
    // characters and their terminator fit; 511 with a terminator need 1024 and take the longer
    // path, which still returns all 511.
    DWORD size = sizeof buffer - sizeof(WCHAR), type = 0;
    LONG rc = RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (rc == ERROR_MORE_DATA) {
        // Longer than a setting may be: the first 511 characters count.
        DWORD full = 0;
        if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &full) != ERROR_SUCCESS) return {};
        std::u16string all(full / sizeof(WCHAR) + 1, u'\0');
        DWORD got = DWORD(all.size() * sizeof(WCHAR));
        if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(all.data()), &got) !=
            ERROR_SUCCESS)
            return {};
        all.resize(got / sizeof(WCHAR));
        size_t end = all.find(u'\0');
        if (end != std::u16string::npos) all.resize(end);
        if (all.size() > kMaxSettingChars) all.resize(kMaxSettingChars);
        return all;
    }
    if (rc != ERROR_SUCCESS) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return {};
    // The size is in bytes and may cover no terminator, so the end is set by hand. The conversion
    // stops at the first zero, which for REG_MULTI_SZ leaves just the first string.
    buffer[std::min<size_t>(size / sizeof(WCHAR), kMaxSettingChars)] = 0;
    return std::u16string(buffer);
}

bool CplKey::Exists(const char16_t* name) const {
    return key_ && RegQueryValueExW(key_, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void CplKey::SetDword(const char16_t* name, DWORD value) const {
    if (key_) RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void CplKey::SetString(const char16_t* name, const std::u16string& value) const {
    // The byte count includes the terminator: "abc" is stored as 8 bytes.
    if (key_)
        RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(WCHAR)));
}

void CplKey::Delete(const char16_t* name) const {
    if (key_) RegDeleteValueW(key_, name);
}

DWORD ReadDword(HKEY root, const char16_t* path, const char16_t* name) {
    return CplKey(root, path).Dword(name);
}
DWORD ReadDwordOr(HKEY root, const char16_t* path, const char16_t* name, DWORD fallback) {
    return CplKey(root, path).DwordOr(name, fallback);
}
std::u16string ReadString(HKEY root, const char16_t* path, const char16_t* name) {
    return CplKey(root, path).String(name);
}
bool ValueExists(HKEY root, const char16_t* path, const char16_t* name) {
    return CplKey(root, path).Exists(name);
}
void WriteDword(HKEY root, const char16_t* path, const char16_t* name, DWORD value) {
    CplKey(root, path).SetDword(name, value);
}
void WriteString(HKEY root, const char16_t* path, const char16_t* name, const std::u16string& value) {
    CplKey(root, path).SetString(name, value);
}
void DeleteValue(HKEY root, const char16_t* path, const char16_t* name) {
    CplKey(root, path).Delete(name);
}

bool KeyExists(HKEY root, const char16_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::u16string ReadExistingString(HKEY root, const char16_t* path, const char16_t* name) {
    // Checked first because the CplKey constructor would create a missing key.
    if (!KeyExists(root, path)) return {};
    return CplKey(root, path).String(name);
}

}  // namespace lxcpl
