// The provisioning document `_setup.xml` of a cabinet: what the installer makes, copies and sets.
//
// The document follows the platform's CAB installer:
//   <wap-provisioningdoc>
//     <characteristic type="Install">
//       <parm name="AppName" value="Talvero Lexora"/>
//       <parm name="InstallDir" value="%CE1%\Talvero\Lexora" translation="install"/>
//       <parm name="SetupDLL" value="000_lxsetup.dll"/>            (optional: a file of the cabinet)
//     </characteristic>
//     <characteristic type="FileOperation">
//       <characteristic type="%InstallDir%\Loc" translation="install">
//         <characteristic type="MakeDir"/>
//         <characteristic type="base.0405" translation="install">
//           <characteristic type="Extract"><parm name="Source" value="004_base.0405"/></characteristic>
//         </characteristic>
//       </characteristic>
//     </characteristic>
//     <characteristic type="Registry">
//       <characteristic type="HKCU\SOFTWARE\Talvero\Lexora">
//         <parm name="" value="%InstallDir%" datatype="string"/>
//       </characteristic>
//     </characteristic>
//   </wap-provisioningdoc>
// Folder types and string values may use %InstallDir% and the platform's folder macros %CE1% ... %CE17%.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lx/registry.h"

namespace wceload {

struct SetupFile {
    std::u16string source;  // the file's name inside the cabinet
    std::u16string name;    // its name in the destination folder
};

struct SetupFolder {
    std::u16string path;  // absolute device path, macros expanded
    std::vector<SetupFile> files;
};

struct SetupRegValue {
    std::u16string name;  // empty: the key's default value
    DWORD type = REG_SZ;
    std::vector<uint8_t> data;  // as RegSetValueExW takes it (strings UTF-16LE with their terminators)
};

struct SetupRegKey {
    HKEY root = nullptr;
    std::u16string rootName;  // HKCU, HKLM or HKCR as the record names it
    std::u16string path;
    std::vector<SetupRegValue> values;
};

struct SetupDoc {
    std::u16string appName;
    std::u16string installDir;  // absolute device path
    std::u16string setupDll;    // cabinet file name of the setup library; empty without one
    std::vector<SetupFolder> folders;
    std::vector<SetupRegKey> keys;
};

// Why a document was not taken. Malformed: not well-formed XML, or not the document shape above.
// Refused: well-formed, but it names a destination outside the device's folders, an unknown macro or
// registry root, or (CheckSources) a file that the cabinet does not hold.
struct SetupDocError {
    enum Kind { Malformed, Refused } kind = Malformed;
    std::string message;
};

using SetupDocResult = std::variant<SetupDoc, SetupDocError>;

// A document larger than this is not the provisioning document of any real package.
inline constexpr size_t kMaxSetupDocSize = 4u << 20;

// Parses and checks a document. Nothing of the device is touched: the parse is pure. The document is
// UTF-8 or UTF-16 (with its byte order mark), or in the encoding it declares: ISO-8859-1, US-ASCII or a
// single-byte code page such as windows-1252. One larger than kMaxSetupDocSize is refused as Malformed
// with the limit in its message.
SetupDocResult ParseSetupDoc(std::string_view xml);
// The message that refuses a document of `size` bytes for its size.
std::string TooLargeMessage(uint64_t size);

// Every source the document names (files and the setup library) must be in the cabinet; names compare
// without regard to letter case, as the cabinet's names do on the platform.
std::optional<SetupDocError> CheckSources(const SetupDoc& doc,
                                          const std::vector<std::u16string>& cabinetNames);

// A device folder path that the installer may write to: absolute, backslashes only, no empty, "." or ".."
// component, no drive letter or host path, no wildcard or control character, shorter than MAX_PATH.
bool IsSafeDevicePath(std::u16string_view path);
// A file name for a folder: one component, by the same rules.
bool IsSafeFileName(std::u16string_view name);

// UTF-8 and UTF-16 conversions for the document and the cabinet's names (invalid input becomes U+FFFD).
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Case-insensitive comparison over ASCII letters, as the device compares names.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace wceload
