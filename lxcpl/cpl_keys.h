// The applet's one way into the registry: keys opened by a non-empty path are created when missing, a
// missing DWORD reads as 0 and a missing string as empty, and strings are read to at most 511 characters.
// Pages read a setting as the stored value when it exists and as their own default otherwise.
#pragma once

#include <string>

#include "lx/registry.h"

namespace lxcpl {

inline constexpr const char16_t* kProductKey = u"SOFTWARE\\Talvero\\Lexora";
inline constexpr const char16_t* kOptionsKey = u"SOFTWARE\\Talvero\\Lexora\\Options";
inline constexpr const char16_t* kActiveKey = u"SOFTWARE\\Talvero\\Lexora\\Active";
inline constexpr const char16_t* kMuiDriverKey = u"Drivers\\BuiltIn\\lxmui";
inline constexpr size_t kMaxSettingChars = 511;

// An open key, closed with the object. A key named by a non-empty path is created when missing (full
// access, non-volatile); an empty path stands for the root itself.
class CplKey {
  public:
    CplKey(HKEY root, const char16_t* path);
    ~CplKey();
    CplKey(const CplKey&) = delete;
    CplKey& operator=(const CplKey&) = delete;

    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

    DWORD Dword(const char16_t* name) const;
    // The stored DWORD when the value exists, else `fallback`.
    DWORD DwordOr(const char16_t* name, DWORD fallback) const;
    std::u16string String(const char16_t* name) const;
    bool Exists(const char16_t* name) const;
    void SetDword(const char16_t* name, DWORD value) const;
    void SetString(const char16_t* name, const std::u16string& value) const;
    void Delete(const char16_t* name) const;

  private:
    HKEY key_ = nullptr;
    bool owned_ = false;
};

// One-call forms for a single value.
DWORD ReadDword(HKEY root, const char16_t* path, const char16_t* name);
DWORD ReadDwordOr(HKEY root, const char16_t* path, const char16_t* name, DWORD fallback);
std::u16string ReadString(HKEY root, const char16_t* path, const char16_t* name);
bool ValueExists(HKEY root, const char16_t* path, const char16_t* name);
void WriteDword(HKEY root, const char16_t* path, const char16_t* name, DWORD value);
void WriteString(HKEY root, const char16_t* path, const char16_t* name, const std::u16string& value);
void DeleteValue(HKEY root, const char16_t* path, const char16_t* name);
// Whether the key exists, without creating it.
bool KeyExists(HKEY root, const char16_t* path);
// A string of a key that is only read where it exists (no key is created): empty when either is missing.
std::u16string ReadExistingString(HKEY root, const char16_t* path, const char16_t* name);

}  // namespace lxcpl
