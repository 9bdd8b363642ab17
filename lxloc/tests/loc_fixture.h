// A device for the engine's tests: write UTF-16LE CR LF scripts into it, run them with the engine's run
// loops (or through lxloc.dll), and read the log back as UTF-8 and the files and registry it changed.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device_fixture.h"
#include "lx/crt.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/registry.h"
#include "script.h"

namespace lxloc::test {

// The lines joined with CR LF, each line ended by it.
inline std::u16string Script(std::initializer_list<std::u16string_view> lines) {
    std::u16string text;
    for (auto line : lines) {
        text += line;
        text += u"\r\n";
    }
    return text;
}

inline std::string Utf8(std::u16string_view s) {
    return lx::ToUtf8(s);
}
inline std::u16string Utf16(std::string_view s) {
    return lx::FromUtf8(s);
}

// ---- device-side helpers: call them inside OnDevice ----

// Creates every folder on the way to path (the last component is a file).
inline void MakeParents(const std::u16string& path) {
    for (size_t pos = path.find(u'\\', 1); pos != std::u16string::npos; pos = path.find(u'\\', pos + 1))
        CreateDirectoryW(path.substr(0, pos).c_str(), nullptr);
}

// Writes bytes to a device file (creating its folders); true on success.
inline bool PutBytes(const std::u16string& path, std::string_view bytes) {
    MakeParents(path);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = bytes.empty() || WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

// A script as the engine reads it: UTF-16LE code units, no byte-order mark.
inline bool PutScript(const std::u16string& path, std::u16string_view text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    return PutBytes(path, bytes);
}

// The whole device file, or nothing when it cannot be opened.
inline std::optional<std::string> GetBytes(const std::u16string& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char block[4096];
    DWORD got = 0;
    while (ReadFile(h, block, sizeof(block), &got, nullptr) && got > 0) bytes.append(block, got);
    CloseHandle(h);
    return bytes;
}

inline DWORD Attributes(const std::u16string& path) {
    return GetFileAttributesW(path.c_str());
}
inline bool Exists(const std::u16string& path) {
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

// A string value (without its terminator), or nothing when it is missing or not a string.
inline std::optional<std::u16string> RegString(HKEY root, const std::u16string& key,
                                               const std::u16string& name) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0, bytes = 0;
    std::optional<std::u16string> result;
    if (RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::u16string value(bytes / 2, u'\0');
        if (bytes == 0 || RegQueryValueExW(h, name.c_str(), nullptr, &type,
                                           reinterpret_cast<BYTE*>(value.data()), &bytes) == ERROR_SUCCESS) {
            while (!value.empty() && value.back() == u'\0') value.pop_back();
            result = value;
        }
    }
    RegCloseKey(h);
    return result;
}

inline std::optional<DWORD> RegDword(HKEY root, const std::u16string& key, const std::u16string& name) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0, value = 0, bytes = sizeof(value);
    LONG rc = RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return value;
}

inline bool RegKeyExists(HKEY root, const std::u16string& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

inline bool RegSetString(HKEY root, const std::u16string& key, const std::u16string& name,
                         const std::u16string& value, DWORD type = REG_SZ) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    LONG rc = RegSetValueExW(h, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                             DWORD((value.size() + 1) * 2));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

inline bool RegSetDword(HKEY root, const std::u16string& key, const std::u16string& name, DWORD value) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    LONG rc =
        RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

// The value names of a key in enumeration order.
inline std::vector<std::u16string> RegValueNames(HKEY root, const std::u16string& key) {
    std::vector<std::u16string> names;
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[1100];
        DWORD chars = 1100;
        if (RegEnumValueW(h, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, chars);
    }
    RegCloseKey(h);
    return names;
}

// The subkey names of a key in enumeration order.
inline std::vector<std::u16string> RegSubkeys(HKEY root, const std::u16string& key) {
    std::vector<std::u16string> names;
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[300];
        DWORD chars = 300;
        if (RegEnumKeyExW(h, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, chars);
    }
    RegCloseKey(h);
    return names;
}

// ---- the fixture ----

class LocTest : public lx::test::DeviceTest {
  protected:
    static constexpr const char16_t* kLog = u"\\Temp\\loc.log";
    static constexpr const char16_t* kScript = u"\\Temp\\test.scr";
    static constexpr const char16_t* kInstallDir = u"\\Program Files\\Talvero\\Lexora";

    // Runs fn on the device.
    void Device(std::function<void()> fn) { OnDeviceVoid(std::move(fn)); }

    // Writes the script text to the device file (default kScript) and runs it in a fresh context with a
    // log at kLog; the RunScript result. The log's text is in log().
    HRESULT RunText(int on, std::u16string_view text, const std::u16string& path = kScript) {
        HRESULT result = 0;
        OnDeviceVoid([&] {
            ASSERT_TRUE(PutScript(path, text));
            result = RunFile(on, path);
        });
        return result;
    }

    // Runs a device script file in a fresh context with the log at kLog; inside OnDevice.
    HRESULT RunFile(int on, const std::u16string& path) {
        CreateDirectoryW(u"\\Temp", nullptr);
        ScriptContext ctx;
        EXPECT_TRUE(ctx.log.Open(kLog));
        HRESULT result = RunScript(ctx, on, path.c_str());
        ctx.log.Close();
        log_ = GetBytes(kLog).value_or("<no log>");
        return result;
    }

    // Runs the same context over several texts in turn (the registry root and hooks carry over), as the
    // scripts of one set do; the log of the whole run is in log().
    void RunTexts(const std::vector<std::pair<int, std::u16string>>& runs) {
        OnDeviceVoid([&] {
            CreateDirectoryW(u"\\Temp", nullptr);
            ScriptContext ctx;
            ASSERT_TRUE(ctx.log.Open(kLog));
            for (size_t i = 0; i < runs.size(); ++i) {
                std::u16string path = u"\\Temp\\run" + Utf16(std::to_string(i)) + u".scr";
                ASSERT_TRUE(PutScript(path, runs[i].second));
                RunScript(ctx, runs[i].first, path.c_str());
            }
            ctx.log.Close();
            log_ = GetBytes(kLog).value_or("<no log>");
        });
    }

    // RunScriptSet over a device folder with a log at kLog.
    void RunSet(int on, const std::u16string& folder, const std::u16string& extension) {
        OnDeviceVoid([&] {
            CreateDirectoryW(u"\\Temp", nullptr);
            ScriptContext ctx;
            ASSERT_TRUE(ctx.log.Open(kLog));
            RunScriptSet(ctx, on, folder.c_str(), extension.c_str());
            ctx.log.Close();
            log_ = GetBytes(kLog).value_or("<no log>");
        });
    }

    // The log of the last run, UTF-8.
    const std::string& log() const { return log_; }
    // The log without the section and script framing lines, for checking a handler's own lines.
    std::string OpLines() const {
        std::string out;
        size_t pos = 0;
        while (pos < log_.size()) {
            size_t eol = log_.find("\r\n", pos);
            size_t next = eol == std::string::npos ? log_.size() : eol + 2;
            std::string line = log_.substr(pos, next - pos);
            if (line != "\r\n" && !line.starts_with("PROCESSING SECTION: ")) out += line;
            pos = next;
        }
        return out;
    }

    std::string log_;
};

}  // namespace lxloc::test
