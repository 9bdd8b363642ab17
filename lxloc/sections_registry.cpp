// The registry sections: single values (registry), the pattern walks over key trees (change values, rename
// values, rename keys) with their wildcard captures, and the typed value line of setup and kbdlayouts.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "lx/crt.h"
#include "lx/kernel.h"
#include "lx/registry.h"
#include "script.h"

namespace lxloc {
namespace {

const WCHAR* Result(bool ok) {
    return ok ? u"OK" : u"ERROR";
}

inline WCHAR Fold(WCHAR c) {
    return lx_towlower(c);
}

bool EqualsFolded(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

// A key of the walk: a predefined root is used as it stands and never closed.
class Key {
  public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (owned_) RegCloseKey(handle_);
    }
    // Opens (creating when missing) subkey under parent; an empty subkey is the parent itself.
    bool Create(HKEY parent, const std::u16string& subkey) {
        if (subkey.empty()) {
            handle_ = parent;
            return parent != nullptr;
        }
        HKEY h = nullptr;
        if (RegCreateKeyExW(parent, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
            ERROR_SUCCESS)
            return false;
        handle_ = h;
        owned_ = true;
        return true;
    }
    bool Open(HKEY parent, const std::u16string& subkey) {
        HKEY h = nullptr;
        if (RegOpenKeyExW(parent, subkey.c_str(), 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) return false;
        handle_ = h;
        owned_ = true;
        return true;
    }
    HKEY Get() const { return handle_; }

  private:
    HKEY handle_ = nullptr;
    bool owned_ = false;
};

// ---- wildcard patterns ----

struct PatternToken {
    bool star;
    WCHAR folded;  // the literal character, folded for the comparison
};

using Captures = std::vector<std::pair<size_t, size_t>>;  // offset and length in the text

// The pattern at pos up to its terminator; false when it is longer than a field may be.
bool ParsePattern(const ScriptContext& ctx, const WCHAR* pos, std::vector<PatternToken>& tokens) {
    tokens.clear();
    size_t raw = RawFieldLength(ctx, pos);
    if (raw > kMaxFieldUnits) return false;
    for (const WCHAR *p = pos, *stop = pos + raw; p < stop; ++p) {
        if (*p == u'#' && p + 1 < stop) {
            ++p;
            // A star stays a wildcard even when escaped.
            tokens.push_back(*p == u'*' ? PatternToken{true, 0} : PatternToken{false, Fold(*p)});
        } else if (*p == u'*') {
            tokens.push_back({true, 0});
        } else {
            tokens.push_back({false, Fold(*p)});
        }
    }
    return true;
}

// Matches the whole text; each star takes the shortest piece that lets the rest of the pattern match.
// A table of which pattern suffix matches which text suffix keeps this linear in pattern x text, where
// trying every split in turn would be exponential in the number of stars.
std::optional<Captures> Match(const std::vector<PatternToken>& tokens, std::u16string_view text) {
    const size_t n = tokens.size(), m = text.size();
    std::u16string folded(text);
    for (auto& c : folded) c = Fold(c);
    Captures captures;
    bool anyStar = false;
    for (const auto& t : tokens) anyStar |= t.star;
    if (!anyStar) {
        if (n != m) return std::nullopt;
        for (size_t i = 0; i < n; ++i)
            if (tokens[i].folded != folded[i]) return std::nullopt;
        return captures;
    }
    const size_t width = m + 1;
    std::vector<uint8_t> ok((n + 1) * width, 0);
    ok[n * width + m] = 1;
    for (size_t i = n; i-- > 0;) {
        uint8_t* row = &ok[i * width];
        const uint8_t* next = &ok[(i + 1) * width];
        if (tokens[i].star) {
            row[m] = next[m];
            for (size_t j = m; j-- > 0;) row[j] = next[j] || row[j + 1];
        } else {
            for (size_t j = 0; j < m; ++j) row[j] = folded[j] == tokens[i].folded && next[j + 1];
        }
    }
    if (!ok[0]) return std::nullopt;
    size_t j = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!tokens[i].star) {
            ++j;
            continue;
        }
        const uint8_t* next = &ok[(i + 1) * width];
        size_t k = j;
        while (!next[k]) ++k;
        captures.emplace_back(j, k - j);
        j = k;
    }
    return captures;
}

// The replacement at pos with its k-th star replaced by capture k; `#x` gives x. With patternStars, an
// escaped star is a star as well (the pattern's own reading), so a pattern can be filled in too.
std::u16string Fill(const ScriptContext& ctx, const WCHAR* pos, const Captures& captures,
                    std::u16string_view text, bool patternStars) {
    std::u16string out;
    size_t raw = RawFieldLength(ctx, pos);
    size_t star = 0;
    for (const WCHAR *p = pos, *stop = pos + raw; p < stop; ++p) {
        bool isStar = *p == u'*';
        if (*p == u'#' && p + 1 < stop) {
            ++p;
            isStar = patternStars && *p == u'*';
        }
        if (!isStar) {
            out.push_back(*p);
        } else if (star < captures.size()) {
            out.append(text.substr(captures[star].first, captures[star].second));
            ++star;
        } else {
            out.push_back(u'*');
            ++star;
        }
    }
    return out;
}

// ---- enumeration ----

struct KeyCounts {
    DWORD subkeys = 0;
    DWORD values = 0;
};

KeyCounts Counts(HKEY key) {
    KeyCounts c;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &c.subkeys, nullptr, nullptr, &c.values, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return {};
    return c;
}

// Reused buffers of one walk.
struct WalkBuffers {
    std::vector<WCHAR> name = std::vector<WCHAR>(16384);
    std::vector<BYTE> data = std::vector<BYTE>(1024);
};

bool EnumKey(HKEY key, DWORD index, WalkBuffers& buf, std::u16string& name) {
    DWORD chars = DWORD(buf.name.size());
    if (RegEnumKeyExW(key, index, buf.name.data(), &chars, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
        return false;
    name.assign(buf.name.data(), chars);
    return true;
}

struct ValueItem {
    std::u16string name;
    DWORD type = 0;
    DWORD bytes = 0;  // of buf.data
};

bool EnumValue(HKEY key, DWORD index, WalkBuffers& buf, ValueItem& item) {
    for (int tries = 0; tries < 8; ++tries) {
        DWORD chars = DWORD(buf.name.size());
        DWORD bytes = DWORD(buf.data.size());
        LONG rc =
            RegEnumValueW(key, index, buf.name.data(), &chars, nullptr, &item.type, buf.data.data(), &bytes);
        if (rc == ERROR_MORE_DATA) {
            buf.data.resize(std::max<size_t>(bytes, buf.data.size() * 2));
            continue;
        }
        if (rc != ERROR_SUCCESS) return false;
        item.name.assign(buf.name.data(), chars);
        item.bytes = bytes;
        return true;
    }
    return false;
}

// A string value's text: up to its first zero, a last odd byte ignored.
std::u16string StringData(const WalkBuffers& buf, DWORD bytes) {
    std::u16string text(bytes / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), buf.data.data(), text.size() * 2);
    size_t zero = text.find(u'\0');
    if (zero != std::u16string::npos) text.resize(zero);
    return text;
}

LONG SetString(HKEY key, const std::u16string& name, DWORD type, const std::u16string& value) {
    return RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD((value.size() + 1) * sizeof(WCHAR)));
}

// The pattern line of one walk: its tokens and the positions of pattern and replacement.
struct PatternLine {
    std::vector<PatternToken> tokens;
    WalkBuffers buffers;
};

template <typename Walk>
void ForEachSubkey(HKEY key, WalkBuffers& buf, Walk&& walk) {
    std::u16string name;
    for (DWORD i = 0; i < Counts(key).subkeys; ++i) {
        if (!EnumKey(key, i, buf, name)) break;
        Key sub;
        if (sub.Open(key, name)) walk(sub.Get(), name);
    }
}

void ChangeValues(ScriptContext& ctx, PatternLine& line, HKEY key, const std::u16string& keyName) {
    ForEachSubkey(key, line.buffers,
                  [&](HKEY sub, const std::u16string& name) { ChangeValues(ctx, line, sub, name); });
    ValueItem item;
    for (DWORD i = 0; i < Counts(key).values; ++i) {
        if (!EnumValue(key, i, line.buffers, item)) break;
        if (item.type != REG_SZ && item.type != REG_EXPAND_SZ) continue;
        std::u16string old = StringData(line.buffers, item.bytes);
        std::optional<Captures> captures = Match(line.tokens, old);
        if (!captures) continue;
        std::u16string now = Fill(ctx, ctx.replacement, *captures, old, false);
        bool ok = SetString(key, item.name, item.type, now) == ERROR_SUCCESS;
        ctx.log.WriteLine(u"fnRegKeyChangeValues: %s\\%s[%s](%s) := %s - > %s\r\n",
                          RootName(ctx.registryRoot), keyName.c_str(), item.name.c_str(), old.c_str(),
                          now.c_str(), Result(ok));
    }
}

void RenameValues(ScriptContext& ctx, PatternLine& line, HKEY key, const std::u16string& keyName) {
    ForEachSubkey(key, line.buffers,
                  [&](HKEY sub, const std::u16string& name) { RenameValues(ctx, line, sub, name); });
    // Each rename deletes a value and moves the later ones up, so the matching values are taken first.
    struct Match_ {
        std::u16string name;
        DWORD type;
        std::vector<BYTE> data;
        Captures captures;
    };
    std::vector<Match_> matches;
    ValueItem item;
    for (DWORD i = 0; i < Counts(key).values; ++i) {
        if (!EnumValue(key, i, line.buffers, item)) break;
        std::optional<Captures> captures = Match(line.tokens, item.name);
        if (!captures) continue;
        matches.push_back(
            {item.name, item.type,
             std::vector<BYTE>(line.buffers.data.begin(), line.buffers.data.begin() + item.bytes),
             std::move(*captures)});
    }
    for (const Match_& m : matches) {
        std::u16string newName = Fill(ctx, ctx.replacement, m.captures, m.name, false);
        // A new name that is the old value itself (letter case aside) would be copied onto itself and lost.
        if (EqualsFolded(newName, m.name)) {
            ctx.log.WriteLine(u"fnRegKeyRenameValues Skipped(%s\\%s[%s],[%s])\r\n",
                              RootName(ctx.registryRoot), keyName.c_str(), m.name.c_str(), newName.c_str());
            continue;
        }
        bool ok = RegSetValueExW(key, newName.c_str(), 0, m.type, m.data.empty() ? nullptr : m.data.data(),
                                 DWORD(m.data.size())) == ERROR_SUCCESS;
        ctx.log.WriteLine(u"fnRegKeyRenameValues: %s\\%s[%s] := [%s] -> %s\r\n", RootName(ctx.registryRoot),
                          keyName.c_str(), m.name.c_str(), newName.c_str(), Result(ok));
        // The old value stays when its copy could not be written.
        if (ok) RegDeleteValueW(key, m.name.c_str());
    }
}

// Copies every value and subkey of from into to.
void CopyTree(HKEY from, HKEY to, WalkBuffers& buf) {
    ValueItem item;
    for (DWORD i = 0; EnumValue(from, i, buf, item); ++i)
        RegSetValueExW(to, item.name.c_str(), 0, item.type, item.bytes ? buf.data.data() : nullptr,
                       item.bytes);
    std::u16string name;
    for (DWORD i = 0; EnumKey(from, i, buf, name); ++i) {
        Key source, target;
        if (source.Open(from, name) && target.Create(to, name)) CopyTree(source.Get(), target.Get(), buf);
    }
}

bool StartsWithFolded(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && EqualsFolded(text.substr(0, prefix.size()), prefix);
}

void RenameKeys(ScriptContext& ctx, PatternLine& line, HKEY key, const std::u16string& keyName) {
    const DWORD count = Counts(key).subkeys;
    std::vector<std::u16string> names;
    names.reserve(count);
    std::u16string name;
    for (DWORD i = 0; i < count; ++i) {
        if (!EnumKey(key, i, line.buffers, name)) break;
        Key sub;
        if (sub.Open(key, name)) RenameKeys(ctx, line, sub.Get(), name);
        names.push_back(name);
    }
    for (const std::u16string& current : names) {
        std::optional<Captures> captures = Match(line.tokens, current);
        if (!captures) continue;
        std::u16string oldName = Fill(ctx, ctx.pattern, *captures, current, true);
        std::u16string newName = Fill(ctx, ctx.replacement, *captures, current, false);
        // The same key (letter case aside), the key itself, or a key inside the old one cannot take its tree.
        if (newName.empty() || EqualsFolded(newName, oldName) || StartsWithFolded(newName, oldName + u"\\")) {
            ctx.log.WriteLine(u"fnRenameSubkey Skipped(%s\\%s\\%s,%s)\r\n", RootName(ctx.registryRoot),
                              keyName.c_str(), oldName.c_str(), newName.c_str());
            continue;
        }
        bool copied = false;
        bool created = false;
        {
            Key oldKey, newKey;
            bool opened = oldKey.Create(key, oldName);
            created = newKey.Create(key, newName);
            if (opened && created) {
                CopyTree(oldKey.Get(), newKey.Get(), line.buffers);
                copied = true;
            }
        }
        ctx.log.WriteLine(u"fnRenameSubkey: %s\\%s\\%s := %s -> %s\r\n", RootName(ctx.registryRoot),
                          keyName.c_str(), oldName.c_str(), newName.c_str(), Result(created));
        // The old tree goes only once its copy is in place.
        if (copied) RegDeleteKeyW(key, oldName.c_str());
    }
}

using PatternWalk = void (*)(ScriptContext&, PatternLine&, HKEY, const std::u16string&);

// One line of a pattern section: the header names root and key, the line pattern and replacement.
int PatternSection(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line, PatternWalk walk) {
    std::u16string& rootName = ctx.work[3];
    std::u16string& keyPath = ctx.work[4];
    const WCHAR* header = keyword;
    if (!ReadNextField(ctx, header, rootName)) return 1;
    HKEY root = RootFromName(rootName);
    if (!root) return 1;
    ctx.registryRoot = root;
    if (!ReadNextField(ctx, header, keyPath)) return 1;
    const WCHAR* first = *line;
    const WCHAR* second = first;
    if (!NextField(ctx, second)) return 1;
    ctx.pattern = ctx.on ? first : second;
    ctx.replacement = ctx.on ? second : first;
    PatternLine patternLine;
    if (ParsePattern(ctx, ctx.pattern, patternLine.tokens) &&
        RawFieldLength(ctx, ctx.replacement) <= kMaxFieldUnits) {
        Key key;
        if (key.Create(root, keyPath)) walk(ctx, patternLine, key.Get(), keyPath);
    }
    ctx.pattern = ctx.replacement = nullptr;
    return 1;
}

// A DWORD given in hexadecimal: an optional 0x, then digits up to the first other character.
DWORD ParseHex(std::u16string_view text) {
    if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) text.remove_prefix(2);
    DWORD value = 0;
    for (WCHAR c : text) {
        DWORD digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        value = (value << 4) | digit;
    }
    return value;
}

std::u16string_view Trim(std::u16string_view s) {
    auto blank = [](WCHAR c) {
        return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
    };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Reads "[root ;] subkey" at pos (moving pos to the subkey field); false when no root is in force.
bool ReadRootAndSubkey(ScriptContext& ctx, const WCHAR*& pos, std::u16string& subkey) {
    if (!ReadField(ctx, pos, subkey)) return false;
    if (HKEY root = RootFromName(subkey)) {
        ctx.registryRoot = root;
        if (!ReadNextField(ctx, pos, subkey)) return false;
    }
    return ctx.registryRoot != nullptr;
}

bool IsStaleKeyError(LONG rc) {
    return rc == ERROR_KEY_DELETED || rc == ERROR_INVALID_HANDLE;
}

// The key (current root, subkey), created when missing, through the context's cache: the same root and
// subkey (letter for letter) reuse the open key, any other closes it first. An empty subkey is the root.
bool OpenCachedKey(ScriptContext& ctx, const std::u16string& subkey, HKEY& key) {
    if (subkey.empty()) {
        key = ctx.registryRoot;
        return key != nullptr;
    }
    RegistryKeyCache& cache = ctx.registryKey;
    if (cache.handle && cache.root == ctx.registryRoot && cache.subkey.size() == subkey.size() &&
        std::memcmp(cache.subkey.data(), subkey.data(), subkey.size() * sizeof(WCHAR)) == 0) {
        key = cache.handle;
        return true;
    }
    ctx.ReleaseRegistryKey();
    HKEY h = nullptr;
    if (RegCreateKeyExW(ctx.registryRoot, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
        return false;
    cache.root = ctx.registryRoot;
    cache.subkey = subkey;
    cache.handle = h;
    key = h;
    return true;
}

}  // namespace

int SectionRegistry(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    std::u16string& subkey = ctx.work[0];
    std::u16string& name = ctx.work[1];
    std::u16string& offData = ctx.work[2];
    std::u16string& onData = ctx.work[3];
    // Each field is read in one pass, its end giving the start of the next (the line runs once per value).
    const WCHAR* pos = *line;
    const WCHAR* fieldEnd = ReadFieldTo(ctx, pos, subkey);
    if (!fieldEnd) return 1;
    auto readNext = [&](std::u16string& out) {
        return NextFieldAt(ctx, fieldEnd, pos) && (fieldEnd = ReadFieldTo(ctx, pos, out)) != nullptr;
    };
    if (HKEY root = RootFromName(subkey)) {
        ctx.registryRoot = root;
        if (!readNext(subkey)) return 1;
    }
    if (!ctx.registryRoot || !readNext(name) || !readNext(offData) || !readNext(onData)) return 1;
    const std::u16string& data = ctx.on ? onData : offData;
    HKEY key = nullptr;
    bool opened = OpenCachedKey(ctx, subkey, key);
    auto apply = [&] {
        return data.empty() ? RegDeleteValueW(key, name.c_str()) : SetString(key, name, REG_SZ, data);
    };
    // A kept key deleted behind the section's back (by another process) is created again, as the line's
    // own open would have done.
    if (opened && IsStaleKeyError(apply())) {
        ctx.ReleaseRegistryKey();
        opened = OpenCachedKey(ctx, subkey, key);
        if (opened) apply();
    }
    const WCHAR* root = RootName(ctx.registryRoot);
    if (!data.empty())
        ctx.log.WriteLineParts({u"fnProcessRegistry ", root, u"\\", subkey, u"[", name, u"] := ", data,
                                u" -> ", Result(opened), u"\r\n"});
    else
        ctx.log.WriteLineParts({u"fnProcessRegistry ", root, u"\\", subkey, u"[", name, u"] Delete -> ",
                                Result(opened), u"\r\n"});
    return 1;
}

int SectionRegistryChangeValues(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line) {
    return PatternSection(ctx, keyword, line, ChangeValues);
}

int SectionRegistryRenameValues(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line) {
    return PatternSection(ctx, keyword, line, RenameValues);
}

int SectionRegistryRenameKeys(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line) {
    return PatternSection(ctx, keyword, line, RenameKeys);
}

int TypedValueLine(ScriptContext& ctx, const WCHAR* line, const char* logPrefix, bool setMode) {
    std::u16string& subkey = ctx.work[0];
    std::u16string& name = ctx.work[1];
    std::u16string& type = ctx.work[2];
    std::u16string& data = ctx.work[3];
    const WCHAR* pos = line;
    if (!ReadRootAndSubkey(ctx, pos, subkey)) return 1;
    if (!ReadNextField(ctx, pos, name) || !ReadNextField(ctx, pos, type) || !ReadNextField(ctx, pos, data) ||
        data.empty())
        return 1;
    Key key;
    bool opened = key.Create(ctx.registryRoot, subkey);
    if (!setMode) {
        if (opened) RegDeleteValueW(key.Get(), name.c_str());
        return 1;
    }
    std::u16string_view token = Trim(type);
    const WCHAR* root = RootName(ctx.registryRoot);
    if (token == u"0x00000000") {
        if (opened) SetString(key.Get(), name, REG_SZ, data);
        ctx.log.Write(logPrefix);
        ctx.log.WriteLine(u" %s\\%s[%s](SZ) := %s -> %s\r\n", root, subkey.c_str(), name.c_str(),
                          data.c_str(), Result(opened));
    } else if (token == u"0x0010001" || token == u"0x00010001") {
        const bool decimal = token == u"0x0010001";
        DWORD value = decimal ? DWORD(lx_wcstol(data.c_str(), nullptr, 10)) : ParseHex(data);
        if (opened)
            RegSetValueExW(key.Get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                           sizeof(value));
        ctx.log.Write(logPrefix);
        if (decimal)
            ctx.log.WriteLine(u" %s\\%s[%s](int) := %i -> %s\r\n", root, subkey.c_str(), name.c_str(),
                              int(value), Result(opened));
        else
            ctx.log.WriteLine(u" %s\\%s[%s](DWORD) := %x -> %s\r\n", root, subkey.c_str(), name.c_str(),
                              value, Result(opened));
    }
    return 1;
}

}  // namespace lxloc
