// Section handlers for the regional and device settings: locale, address book, browser code page, time zone,
// clock, dialing locations, free setup values, keyboard layouts and the default skin.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lx/base.h"
#include "lx/registry.h"

namespace lxloc {

struct ScriptContext;

// Each has the dispatcher's handler signature: the run's context, the section keyword's position and the
// current line position, which multi-line records (tzone, clock) move past the lines they consume.
// They return 1 so that the section goes on.
int SectionLcid(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionAbook(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionPie(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionTzone(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionClock(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionDialing(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionSetup(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionKbdlayouts(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionDefaultskin(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);


// ---- helpers of the regional sections (also used by their tests) ----

// Hexadecimal data: an optional "0x" prefix, then digits of either case up to the first other character,
// accumulated into 32 bits.
DWORD ParseHex(std::u16string_view text);
// Decimal as the platform's string-to-long conversion reads it.
LONG ParseDecimal(const std::u16string& text);
// The screen's logical horizontal resolution (dots per inch), or 0 when the device cannot tell.
int ScreenDensity();
// The densities defaultskin tries, in order: the screen's own first, then 96 and 192.
std::vector<int> DensityOrder(int screenDensity);
// The defaultskin pattern with its first integer conversion replaced by the density; every other `%` is
// kept as written. std::nullopt when the pattern holds no integer conversion.
std::optional<std::u16string> FillDensity(std::u16string_view pattern, int density);

// A registry key opened (created when missing) with full access, closed with the object.
class RegKey {
public:
    RegKey(HKEY root, const WCHAR* subkey);
    ~RegKey();
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    bool Ok() const { return key_ != nullptr; }
    HKEY Get() const { return key_; }
    bool SetString(const WCHAR* name, std::u16string_view value);
    bool SetDword(const WCHAR* name, DWORD value);
    bool SetBinary(const WCHAR* name, DWORD type, const void* data, DWORD bytes);
    std::optional<std::u16string> GetString(const WCHAR* name) const;
    bool HasValue(const WCHAR* name) const;

private:
    HKEY key_ = nullptr;
};

}  // namespace lxloc
