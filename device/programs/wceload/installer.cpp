#include "installer.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "cabinet.h"
#include "kernel/device.h"
#include "kernel/kernel.h"
#include "kernel/modules.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/msgbox.h"
#include "lx/registry.h"
#include "lx/system.h"
#include "plan.h"
#include "setup_doc.h"
#include "setup_hook.h"

namespace wceload {

namespace {

std::u16string Join(std::u16string_view folder, std::u16string_view name) {
    std::u16string out(folder);
    if (out.empty() || out.back() != u'\\') out += u'\\';
    out += name;
    return out;
}

std::u16string Lower(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return s;
}

bool Exists(const std::u16string& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsThemeName(const std::u16string& path) {
    return path.size() > 4 && Lower(path.substr(path.size() - 4)) == u".tsk";
}

void Report(const char* format, const std::string& detail) {
    // Device programs have no console; the message goes to the emulator's standard error for a person
    // running lxdev, and the exit code carries the outcome.
    std::fprintf(stderr, "wceload: ");
    std::fprintf(stderr, format, detail.c_str());
    std::fprintf(stderr, "\n");
}

// ---- registry helpers over the platform's calls ----

class Key {
  public:
    Key() = default;
    explicit Key(HKEY h) : h_(h) {}
    Key(Key&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    ~Key() {
        if (h_) RegCloseKey(h_);
    }
    HKEY Get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

  private:
    HKEY h_ = nullptr;
};

Key OpenKey(HKEY root, const std::u16string& path) {
    HKEY h = nullptr;
    return RegOpenKeyExW(root, path.c_str(), 0, 0, &h) == ERROR_SUCCESS ? Key(h) : Key();
}

Key CreateKey(HKEY root, const std::u16string& path, bool* created = nullptr) {
    HKEY h = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, 0, nullptr, &h, &disposition) != ERROR_SUCCESS)
        return Key();
    if (created) *created = disposition == REG_CREATED_NEW_KEY;
    return Key(h);
}

struct StoredValue {
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
};

std::optional<StoredValue> QueryValue(HKEY key, const std::u16string& name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    StoredValue v{type, std::vector<uint8_t>(size)};
    if (size && RegQueryValueExW(key, name.c_str(), nullptr, &type, v.data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    v.data.resize(size);
    return v;
}

bool SetValue(HKEY key, const std::u16string& name, DWORD type, const std::vector<uint8_t>& data) {
    return RegSetValueExW(key, name.c_str(), 0, type, data.data(), DWORD(data.size())) == ERROR_SUCCESS;
}

std::vector<uint8_t> StringBytes(std::u16string_view s) {
    std::vector<uint8_t> out;
    for (char16_t c : s) out.push_back(uint8_t(c)), out.push_back(uint8_t(c >> 8));
    out.push_back(0), out.push_back(0);
    return out;
}

std::vector<uint8_t> MultiBytes(const std::vector<std::u16string>& items) {
    std::vector<uint8_t> out;
    for (const auto& s : items) {
        auto b = StringBytes(s);
        out.insert(out.end(), b.begin(), b.end());
    }
    out.push_back(0), out.push_back(0);
    return out;
}

std::u16string ReadString(HKEY key, const std::u16string& name) {
    auto v = QueryValue(key, name);
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ)) return {};
    std::u16string s;
    for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
        char16_t c = char16_t(v->data[i] | (v->data[i + 1] << 8));
        if (!c) break;
        s += c;
    }
    return s;
}

std::vector<std::u16string> ReadMulti(HKEY key, const std::u16string& name) {
    std::vector<std::u16string> items;
    auto v = QueryValue(key, name);
    if (!v || v->type != REG_MULTI_SZ) return items;
    std::u16string cur;
    for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
        char16_t c = char16_t(v->data[i] | (v->data[i + 1] << 8));
        if (c) {
            cur += c;
        } else {
            if (cur.empty()) break;
            items.push_back(std::move(cur));
            cur.clear();
        }
    }
    if (!cur.empty()) items.push_back(std::move(cur));
    return items;
}

HKEY RootOf(std::u16string_view name) {
    if (name == u"HKCU") return HKEY_CURRENT_USER;
    if (name == u"HKLM") return HKEY_LOCAL_MACHINE;
    if (name == u"HKCR") return HKEY_CLASSES_ROOT;
    return nullptr;
}

void FlushAll() {
    RegFlushKey(HKEY_LOCAL_MACHINE);
    RegFlushKey(HKEY_CURRENT_USER);
    RegFlushKey(HKEY_CLASSES_ROOT);
}

// ---- the device as the install plan's checks see it ----

class RunningDevice : public DeviceView {
  public:
    std::optional<DWORD> Attributes(const std::u16string& path) const override {
        DWORD attrs = GetFileAttributesW(path.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES) return std::nullopt;
        return attrs;
    }
    bool LoadedByRunningProcess(const std::u16string& path) const override {
        lx::Device* device = lx::DevOrNull();
        if (!device) return false;
        // The module loader adds ".dll" to a name without an extension, which would ask about another file.
        const std::u16string base = lx::DeviceBaseName(path);
        const bool asModule = base.find(u'.') != std::u16string::npos;
        for (const auto& process : device->Kern().Processes()) {
            if (!process || process->ended) continue;
            if (EqualsNoCase(process->imagePath, path)) return true;
            if (asModule && device->Mods().Find(*process, path)) return true;
        }
        return false;
    }
};

// ---- the removal record ----

// What an install made, as the record under HKLM\Software\Apps\<AppName> keeps it. Registry values are
// kept as pairs of items "K:ROOT\path" and "V:name" so that the default value's empty name survives in a
// multi-string list.
struct Record {
    std::u16string installDir;
    std::u16string package;
    std::u16string setupDll;  // device path of the kept setup library
    std::vector<std::u16string> files;
    std::vector<std::u16string> folders;  // made by the install, in the order they were made
    std::vector<std::pair<std::u16string, std::u16string>> values;  // key "ROOT\path", value name
    std::vector<std::u16string> keys;                               // made by the install, "ROOT\path"
};

std::u16string RecordPath(const std::u16string& appName) {
    return Join(kAppsKey, appName);
}

std::optional<Record> LoadRecord(const std::u16string& appName) {
    Key key = OpenKey(HKEY_LOCAL_MACHINE, RecordPath(appName));
    if (!key) return std::nullopt;
    Record r;
    r.installDir = ReadString(key.Get(), u"InstlDir");
    r.package = ReadString(key.Get(), u"CabFile");
    r.setupDll = ReadString(key.Get(), u"SetupDll");
    r.files = ReadMulti(key.Get(), u"Files");
    r.folders = ReadMulti(key.Get(), u"Folders");
    r.keys = ReadMulti(key.Get(), u"RegKeys");
    auto pairs = ReadMulti(key.Get(), u"RegValues");
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        if (pairs[i].starts_with(u"K:") && pairs[i + 1].starts_with(u"V:"))
            r.values.emplace_back(pairs[i].substr(2), pairs[i + 1].substr(2));
    return r;
}

bool SaveRecord(const std::u16string& appName, const Record& r) {
    Key key = CreateKey(HKEY_LOCAL_MACHINE, RecordPath(appName));
    if (!key) return false;
    std::vector<std::u16string> pairs;
    for (const auto& [k, v] : r.values) pairs.push_back(u"K:" + k), pairs.push_back(u"V:" + v);
    DWORD one = 1;
    bool ok = RegSetValueExW(key.Get(), u"Installed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4) ==
              ERROR_SUCCESS;
    ok = SetValue(key.Get(), u"InstlDir", REG_SZ, StringBytes(r.installDir)) && ok;
    ok = SetValue(key.Get(), u"CabFile", REG_SZ, StringBytes(r.package)) && ok;
    ok = SetValue(key.Get(), u"SetupDll", REG_SZ, StringBytes(r.setupDll)) && ok;
    ok = SetValue(key.Get(), u"Files", REG_MULTI_SZ, MultiBytes(r.files)) && ok;
    ok = SetValue(key.Get(), u"Folders", REG_MULTI_SZ, MultiBytes(r.folders)) && ok;
    ok = SetValue(key.Get(), u"RegValues", REG_MULTI_SZ, MultiBytes(pairs)) && ok;
    ok = SetValue(key.Get(), u"RegKeys", REG_MULTI_SZ, MultiBytes(r.keys)) && ok;
    return ok;
}

template <class T>
void AddUnique(std::vector<T>& list, const T& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// ---- removal of what a record names ----

// Removes files, registry values, keys and folders; returns how many files could not be deleted.
size_t RemoveRecorded(const Record& r) {
    size_t left = 0;
    for (const std::u16string& file : r.files) {
        if (DeleteFileW(file.c_str())) continue;
        DWORD e = GetLastError();
        if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) ++left;
    }
    // Folders the install made go deepest first; one that still holds something (a file in use, or a
    // file the user added) stays.
    for (auto it = r.folders.rbegin(); it != r.folders.rend(); ++it) RemoveDirectoryW(it->c_str());
    for (const auto& [keyPath, name] : r.values) {
        size_t slash = keyPath.find(u'\\');
        HKEY root = RootOf(std::u16string_view(keyPath).substr(0, slash));
        if (!root || slash == std::u16string::npos) continue;
        if (Key key = OpenKey(root, keyPath.substr(slash + 1))) RegDeleteValueW(key.Get(), name.c_str());
    }
    for (auto it = r.keys.rbegin(); it != r.keys.rend(); ++it) {
        size_t slash = it->find(u'\\');
        HKEY root = RootOf(std::u16string_view(*it).substr(0, slash));
        if (!root || slash == std::u16string::npos) continue;
        std::u16string path = it->substr(slash + 1);
        DWORD subKeys = 0, values = 0;
        {
            Key key = OpenKey(root, path);
            if (!key) continue;
            if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                                 nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                continue;
        }
        // A key that got values or subkeys of someone else's meanwhile is not the package's to delete.
        if (subKeys == 0 && values == 0) RegDeleteKeyW(root, path.c_str());
    }
    return left;
}

// What the removal could not delete because it was in use is deleted at the next start: the boot works
// through HKLM\System PendingDeletes (files, then folders deepest first) before anything is loaded.
void ScheduleDeletes(const std::vector<std::u16string>& paths) {
    std::vector<std::u16string> pending;
    if (Key key = OpenKey(HKEY_LOCAL_MACHINE, u"System")) pending = ReadMulti(key.Get(), u"PendingDeletes");
    size_t before = pending.size();
    for (const std::u16string& path : paths)
        if (Exists(path)) AddUnique(pending, path);
    if (pending.size() == before) return;
    if (Key key = CreateKey(HKEY_LOCAL_MACHINE, u"System"))
        SetValue(key.Get(), u"PendingDeletes", REG_MULTI_SZ, MultiBytes(pending));
}

void ScheduleLeftovers(const Record& r) {
    std::vector<std::u16string> paths = r.files;
    paths.insert(paths.end(), r.folders.rbegin(), r.folders.rend());
    ScheduleDeletes(paths);
}

// After an install that replaced modules in use: the programs holding them run the old code until the
// device restarts, so the person is asked to restart now (without /noui).
void OfferRestart(const CommandLine& cmd, const std::vector<std::u16string>& replaced) {
    std::string names;
    for (const std::u16string& path : replaced) names += (names.empty() ? "" : ", ") + Utf16ToUtf8(path);
    Report("%s", "replaced modules in use: " + names +
                     "; the old copies are deleted at the next start: restart the device to finish");
    if (cmd.noUi) return;
    const int answer = MessageBoxW(nullptr,
                                   u"Some files were in use and have been replaced. The installation is "
                                   u"complete after the device restarts.\n\nRestart the device now?",
                                   u"Installation", MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND);
    if (answer == IDYES) KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
}

// ---- the setup library ----

class SetupLibrary {
  public:
    bool Load(const std::u16string& path) {
        module_ = LoadLibraryW(path.c_str());
        if (!module_) return false;
        installInit_ = reinterpret_cast<PFN_Install_Init>(GetProcAddressA(module_, "Install_Init"));
        installExit_ = reinterpret_cast<PFN_Install_Exit>(GetProcAddressA(module_, "Install_Exit"));
        uninstallInit_ = reinterpret_cast<PFN_Uninstall_Init>(GetProcAddressA(module_, "Uninstall_Init"));
        uninstallExit_ = reinterpret_cast<PFN_Uninstall_Exit>(GetProcAddressA(module_, "Uninstall_Exit"));
        return true;
    }
    ~SetupLibrary() { Free(); }
    void Free() {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }
    bool HasInstallHooks() const { return installInit_ && installExit_; }

    codeINSTALL_INIT InstallInit(BOOL previously, const std::u16string& dir) {
        return installInit_ ? installInit_(nullptr, TRUE, previously, dir.c_str())
                            : codeINSTALL_INIT_CONTINUE;
    }
    codeINSTALL_EXIT InstallExit(const std::u16string& dir) {
        return installExit_ ? installExit_(nullptr, dir.c_str(), 0, 0, 0, 0, 0) : codeINSTALL_EXIT_DONE;
    }
    codeUNINSTALL_INIT UninstallInit(const std::u16string& dir) {
        return uninstallInit_ ? uninstallInit_(nullptr, dir.c_str()) : codeUNINSTALL_INIT_CONTINUE;
    }
    void UninstallExit() {
        if (uninstallExit_) uninstallExit_(nullptr);
    }

  private:
    HMODULE module_ = nullptr;
    PFN_Install_Init installInit_ = nullptr;
    PFN_Install_Exit installExit_ = nullptr;
    PFN_Uninstall_Init uninstallInit_ = nullptr;
    PFN_Uninstall_Exit uninstallExit_ = nullptr;
};

// ---- the install's undo journal ----

// Everything an install changed until its record is written, so that a failure puts the device back.
class Journal {
  public:
    // Makes one folder unless it is there; the plan lists the folders above it first.
    bool MakeFolder(const std::u16string& path) {
        DWORD attrs = GetFileAttributesW(path.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES) return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!CreateDirectoryW(path.c_str(), nullptr)) return false;
        folders_.push_back(path);
        return true;
    }

    // Puts a staged file at its destination, keeping what it replaces in the staging folder. inUse: the
    // destination is a module a running program has loaded; it cannot be written, so it is renamed aside
    // (which a loaded module allows) and stays in the staging folder until the next start deletes it.
    bool PlaceFile(const std::u16string& staged, const std::u16string& dest, const std::u16string& backup,
                   bool inUse) {
        DWORD attrs = GetFileAttributesW(dest.c_str());
        FileChange change{dest, {}, false, false};
        if (attrs != INVALID_FILE_ATTRIBUTES) {
            if (attrs & FILE_ATTRIBUTE_DIRECTORY) return false;
            if (attrs & FILE_ATTRIBUTE_INROM) {
                change.romOnly = true;  // deleting the RAM copy shows the factory file again
                if (!CopyFileW(staged.c_str(), dest.c_str(), FALSE)) return false;
            } else {
                // The replaced file is renamed aside rather than copied, so that a reinstall needs no room
                // for a third copy of the package. A rename passes over what stops a write (read-only, open
                // elsewhere, a loaded module), so the write is tried first but for a module in use.
                if (!inUse) {
                    HANDLE probe = CreateFileW(dest.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr);
                    if (probe == INVALID_HANDLE_VALUE) return false;
                    CloseHandle(probe);
                }
                if (!MoveFileW(dest.c_str(), backup.c_str())) return false;
                if (!MoveFileW(staged.c_str(), dest.c_str())) {
                    DWORD error = GetLastError();
                    MoveFileW(backup.c_str(), dest.c_str());
                    SetLastError(error);
                    return false;
                }
                change.backup = backup;
                change.inUse = inUse;
            }
        } else if (!MoveFileW(staged.c_str(), dest.c_str()) &&
                   !CopyFileW(staged.c_str(), dest.c_str(), TRUE)) {
            return false;
        }
        files_.push_back(std::move(change));
        return true;
    }

    bool SetRegistryValue(const SetupRegKey& k, const SetupRegValue& v) {
        std::u16string full = k.rootName + u"\\" + k.path;
        // Keys made on the way down are undone (and later removed) one by one.
        std::u16string sofar;
        size_t pos = 0;
        while (pos <= k.path.size()) {
            size_t end = k.path.find(u'\\', pos);
            if (end == std::u16string::npos) end = k.path.size();
            sofar = k.path.substr(0, end);
            pos = end + 1;
            bool created = false;
            if (!CreateKey(k.root, sofar, &created)) return false;
            if (created) keys_.push_back(k.rootName + u"\\" + sofar);
        }
        Key key = OpenKey(k.root, k.path);
        if (!key) return false;
        values_.push_back({k.root, k.path, v.name, QueryValue(key.Get(), v.name)});
        recordValues_.emplace_back(full, v.name);
        return SetValue(key.Get(), v.name, v.type, v.data);
    }

    // Puts everything back, newest change first.
    void Undo() {
        for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
            Key key = OpenKey(it->root, it->path);
            if (!key) continue;
            if (it->previous)
                SetValue(key.Get(), it->name, it->previous->type, it->previous->data);
            else
                RegDeleteValueW(key.Get(), it->name.c_str());
        }
        for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) {
            size_t slash = it->find(u'\\');
            RegDeleteKeyW(RootOf(std::u16string_view(*it).substr(0, slash)), it->substr(slash + 1).c_str());
        }
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
            DeleteFileW(it->dest.c_str());
            if (!it->backup.empty()) MoveFileW(it->backup.c_str(), it->dest.c_str());
        }
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveDirectoryW(it->c_str());
        FlushAll();
    }

    // The replaced modules that running programs still hold, as they lie in the staging folder now.
    std::vector<std::u16string> SetAside() const {
        std::vector<std::u16string> out;
        for (const auto& f : files_)
            if (f.inUse) out.push_back(f.backup);
        return out;
    }

    void AddTo(Record& r) const {
        for (const auto& f : files_) AddUnique(r.files, f.dest);
        for (const auto& f : folders_) AddUnique(r.folders, f);
        for (const auto& v : recordValues_) AddUnique(r.values, v);
        for (const auto& k : keys_) AddUnique(r.keys, k);
    }

  private:
    struct FileChange {
        std::u16string dest;
        std::u16string backup;  // copy of the file it replaced; empty when none was replaced
        bool romOnly = false;
        bool inUse = false;  // the backup is a module a running program holds
    };
    struct ValueChange {
        HKEY root;
        std::u16string path, name;
        std::optional<StoredValue> previous;
    };
    std::vector<std::u16string> folders_;
    std::vector<FileChange> files_;
    std::vector<ValueChange> values_;
    std::vector<std::u16string> keys_;
    std::vector<std::pair<std::u16string, std::u16string>> recordValues_;
};

// The installer's own scratch folder in \Temp, removed with the object.
class Staging {
  public:
    Staging() {
        WCHAR buf[MAX_PATH] = {};
        DWORD n = GetTempPathW(MAX_PATH, buf);
        std::u16string temp = n && n < MAX_PATH ? std::u16string(buf, n) : u"\\Temp\\";
        CreateDirectoryW(temp.c_str(), nullptr);
        path_ = Join(temp, u"wceload." + Number(GetCurrentProcessId()));
        ok_ = CreateDirectoryW(path_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
    }
    ~Staging() { Remove(); }
    bool Ok() const { return ok_; }
    std::u16string File(size_t index, std::u16string_view kind) const {
        return Join(path_, std::u16string(kind) + Number(DWORD(index)));
    }
    std::u16string Named(std::u16string_view name) const { return Join(path_, name); }
    const std::u16string& Path() const { return path_; }
    void Remove() {
        if (path_.empty()) return;
        WIN32_FIND_DATAW fd;
        std::u16string pattern = Join(path_, u"*");
        HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
        if (find != INVALID_HANDLE_VALUE) {
            std::vector<std::u16string> names;
            do names.push_back(fd.cFileName);
            while (FindNextFileW(find, &fd));
            FindClose(find);
            for (const auto& name : names) DeleteFileW(Join(path_, name).c_str());
        }
        if (RemoveDirectoryW(path_.c_str())) path_.clear();
    }

    static std::u16string Number(DWORD n) {
        std::u16string s;
        do s.insert(s.begin(), char16_t(u'0' + n % 10));
        while (n /= 10);
        return s;
    }

  private:
    std::u16string path_;
    bool ok_ = false;
};

}  // namespace

std::optional<CommandLine> ParseCommandLine(std::u16string_view line) {
    CommandLine cmd;
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    };
    auto word = [&]() -> std::u16string {
        skipBlanks();
        std::u16string w;
        if (i < line.size() && line[i] == u'"') {
            size_t close = line.find(u'"', i + 1);
            if (close == std::u16string_view::npos) close = line.size();
            w = line.substr(i + 1, close - i - 1);
            i = std::min(line.size(), close + 1);
            return w;
        }
        while (i < line.size() && line[i] != u' ' && line[i] != u'\t') w += line[i++];
        return w;
    };
    bool uninstall = false;
    while (true) {
        skipBlanks();
        if (i >= line.size()) break;
        if (line[i] != u'/') {
            // An unquoted path runs to the end of the line: folder names may hold blanks.
            if (line[i] == u'"') {
                cmd.package = word();
            } else {
                std::u16string_view rest = line.substr(i);
                while (!rest.empty() && (rest.back() == u' ' || rest.back() == u'\t')) rest.remove_suffix(1);
                (uninstall ? cmd.appName : cmd.package) = std::u16string(rest);
                i = line.size();
            }
            if (uninstall && cmd.appName.empty()) cmd.appName = std::move(cmd.package), cmd.package.clear();
            continue;
        }
        std::u16string sw = Lower(word());
        if (sw == u"/noui" || sw == u"/silent") {
            cmd.noUi = true;
        } else if (sw == u"/nouninstall") {
            cmd.noUninstall = true;
        } else if (sw == u"/safe") {
            cmd.safe = true;
        } else if (sw == u"/delete") {
            std::u16string n = word();
            if (n.empty() ||
                !std::all_of(n.begin(), n.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
                return std::nullopt;
            cmd.deletePackage =
                n != u"0" && std::any_of(n.begin(), n.end(), [](char16_t c) { return c != u'0'; });
        } else if (sw == u"/uninstall") {
            uninstall = true;
            cmd.action = CommandLine::Action::Uninstall;
        } else {
            return std::nullopt;
        }
    }
    if (cmd.action == CommandLine::Action::Uninstall ? cmd.appName.empty() : cmd.package.empty())
        return std::nullopt;
    return cmd;
}

int InstallPackage(const CommandLine& cmd) {
    Cabinet::OpenError openError{};
    auto cab = Cabinet::Open(cmd.package, &openError);
    if (!cab) {
        Report("cannot read the package %s", Utf16ToUtf8(cmd.package));
        return openError == Cabinet::OpenError::NoFile ? WCELOAD_E_NOFILE : WCELOAD_E_CABINET;
    }
    const std::optional<uint64_t> xmlSize = cab->Size(u"_setup.xml");
    if (!xmlSize && IsThemeName(cmd.package)) {
        // A Today theme installs nothing: the Today screen reads it in place, from the file its key names.
        if (!cab->Size(u"today.ini")) {
            Report("the theme %s holds no today.ini", Utf16ToUtf8(cmd.package));
            return WCELOAD_E_SETUPXML;
        }
        cab.reset();
        if (cmd.deletePackage) DeleteFileW(cmd.package.c_str());
        return WCELOAD_OK;
    }
    if (!xmlSize) {
        Report("%s holds no _setup.xml", Utf16ToUtf8(cmd.package));
        return WCELOAD_E_SETUPXML;
    }
    if (*xmlSize > kMaxSetupDocSize) {
        Report("_setup.xml: %s", TooLargeMessage(*xmlSize));
        return WCELOAD_E_SETUPXML;
    }
    auto xml = cab->ExtractToMemory(u"_setup.xml", kMaxSetupDocSize);
    if (!xml) {
        Report("the package is damaged: the _setup.xml of %s cannot be extracted", Utf16ToUtf8(cmd.package));
        return WCELOAD_E_CABINET;
    }
    SetupDocResult parsed = ParseSetupDoc(*xml);
    if (auto* e = std::get_if<SetupDocError>(&parsed)) {
        Report("_setup.xml: %s", e->message);
        return e->kind == SetupDocError::Malformed ? WCELOAD_E_SETUPXML : WCELOAD_E_REFUSED;
    }
    const SetupDoc& doc = std::get<SetupDoc>(parsed);
    if (auto e = CheckSources(doc, cab->Names())) {
        Report("_setup.xml: %s", e->message);
        return WCELOAD_E_REFUSED;
    }
    const bool keepRecord = !cmd.noUninstall;
    const InstallPlan plan = PlanInstall(doc, keepRecord);
    // A module a running program holds is replaced as the platform's installer does: the new file takes
    // its name, the old one is renamed aside and deleted at the next start. ROM modules stay refused, and
    // so does a setup library in use, which the installer itself has to write and load.
    std::vector<ShadowedModule> refused;
    std::set<std::u16string> inUse;
    for (ShadowedModule& s : FindShadowedModules(plan, RunningDevice())) {
        if (s.reason == ShadowedModule::RunningModule && s.path != plan.setupLibrary)
            inUse.insert(Lower(s.path));
        else
            refused.push_back(std::move(s));
    }
    if (!refused.empty()) {
        Report("%s; nothing was installed", DescribeShadowed(refused));
        return WCELOAD_E_REFUSED;
    }

    // Every file is extracted into the staging folder first, so a damaged cabinet fails before anything
    // of the device has changed.
    Staging staging;
    if (!staging.Ok()) return WCELOAD_E_COPY;
    struct Planned {
        std::u16string staged, dest;
    };
    std::vector<Planned> planned;
    for (const PlannedFile& f : plan.files)
        planned.push_back(Planned{staging.File(planned.size(), u"f"), f.dest});
    // In the cabinet's order, so that its data is decoded once rather than again for each step back.
    std::vector<size_t> order(plan.files.size());
    std::vector<std::pair<uint64_t, uint64_t>> at(plan.files.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
        at[i] = cab->Position(plan.files[i].source);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return at[a] < at[b]; });
    for (size_t i : order) {
        if (!cab->ExtractTo(plan.files[i].source, planned[i].staged)) {
            if (GetLastError() == ERROR_DISK_FULL) {
                Report("there is not enough storage on the device for %s; nothing was installed",
                       Utf16ToUtf8(plan.files[i].source));
                return WCELOAD_E_COPY;
            }
            Report("the package is damaged: %s cannot be extracted", Utf16ToUtf8(plan.files[i].source));
            return WCELOAD_E_CABINET;
        }
    }

    const std::optional<Record> previous = LoadRecord(doc.appName);
    SetupLibrary setup;
    std::u16string setupPath;
    if (!doc.setupDll.empty()) {
        // The library is kept for the package's removal; without a record it lives in the staging folder.
        if (keepRecord) {
            CreateDirectoryW(std::u16string(kAppMgrFolder).c_str(), nullptr);
            setupPath = plan.setupLibrary;
        } else {
            setupPath = staging.Named(u"setup.dll");
        }
        if (!cab->ExtractTo(doc.setupDll, setupPath)) {
            Report("the package is damaged: %s cannot be extracted", Utf16ToUtf8(doc.setupDll));
            return WCELOAD_E_CABINET;
        }
        if (!setup.Load(setupPath)) {
            Report("the setup library %s cannot be loaded", Utf16ToUtf8(doc.setupDll));
            if (keepRecord && !previous) DeleteFileW(setupPath.c_str());
            return WCELOAD_E_SETUPDLL;
        }
    }
    auto dropSetup = [&] {
        setup.Free();
        if (!setupPath.empty() && !(keepRecord && previous)) DeleteFileW(setupPath.c_str());
    };

    if (setup.InstallInit(previous ? TRUE : FALSE, doc.installDir) != codeINSTALL_INIT_CONTINUE) {
        dropSetup();
        return WCELOAD_E_CANCELLED;
    }

    Journal journal;
    bool ok = true;
    for (const std::u16string& folder : plan.folders) ok = ok && journal.MakeFolder(folder);
    for (size_t i = 0; ok && i < planned.size(); ++i) {
        ok = journal.PlaceFile(planned[i].staged, planned[i].dest, staging.File(i, u"b"),
                               inUse.count(Lower(planned[i].dest)) > 0);
        if (!ok)
            Report("cannot write %s",
                   Utf16ToUtf8(planned[i].dest) + " (error " + std::to_string(GetLastError()) + ")");
    }
    for (const SetupRegKey& key : doc.keys)
        for (const SetupRegValue& value : key.values) ok = ok && journal.SetRegistryValue(key, value);

    Record record;
    if (ok && keepRecord) {
        if (previous) record = *previous;
        record.installDir = doc.installDir;
        record.package = cmd.package;
        record.setupDll = setupPath;
        journal.AddTo(record);
        ok = SaveRecord(doc.appName, record);
    }
    if (!ok) {
        journal.Undo();
        dropSetup();
        if (keepRecord && previous)
            SaveRecord(doc.appName, *previous);
        else if (keepRecord)
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, RecordPath(doc.appName).c_str());
        FlushAll();
        return WCELOAD_E_COPY;
    }
    // The modules set aside go at the next start, with the staging folder that holds them; listed before
    // the setup library runs, since it may restart the device from Install_Exit.
    std::vector<std::u16string> setAside = journal.SetAside();
    if (!setAside.empty()) {
        setAside.push_back(staging.Path());
        ScheduleDeletes(setAside);
    }
    // The record is durable before the setup library runs.
    FlushAll();
    staging.Remove();

    if (setup.InstallExit(doc.installDir) == codeINSTALL_EXIT_UNINSTALL) {
        setup.Free();
        if (keepRecord) {
            RemoveRecorded(record);
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, RecordPath(doc.appName).c_str());
        } else {
            journal.Undo();
        }
        if (!setupPath.empty()) DeleteFileW(setupPath.c_str());
        FlushAll();
        return WCELOAD_E_CANCELLED;
    }
    setup.Free();
    if (!keepRecord && !setupPath.empty()) DeleteFileW(setupPath.c_str());
    staging.Remove();
    cab.reset();
    if (cmd.deletePackage) DeleteFileW(cmd.package.c_str());
    FlushAll();
    if (!setAside.empty()) {
        std::vector<std::u16string> replaced;
        for (const PlannedFile& f : plan.files)
            if (inUse.count(Lower(f.dest))) replaced.push_back(f.dest);
        OfferRestart(cmd, replaced);
    }
    return WCELOAD_OK;
}

int UninstallPackage(const std::u16string& appName) {
    std::optional<Record> record = LoadRecord(appName);
    if (!record) {
        Report("%s is not installed", Utf16ToUtf8(appName));
        return WCELOAD_E_NOTINSTALLED;
    }
    // A setup library that cannot be loaded any more does not keep the package on the device.
    SetupLibrary setup;
    bool hooks = !record->setupDll.empty() && Exists(record->setupDll) && setup.Load(record->setupDll);
    if (hooks && setup.UninstallInit(record->installDir) != codeUNINSTALL_INIT_CONTINUE)
        return WCELOAD_E_CANCELLED;
    size_t left = RemoveRecorded(*record);
    if (hooks) setup.UninstallExit();
    setup.Free();
    if (!record->setupDll.empty()) DeleteFileW(record->setupDll.c_str());
    if (left) ScheduleLeftovers(*record);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, RecordPath(appName).c_str());
    FlushAll();
    if (left) {
        Report("%s in use: listed for deletion at the next start",
               std::to_string(left) + (left == 1 ? " file is" : " files are"));
        return WCELOAD_E_FILESINUSE;
    }
    return WCELOAD_OK;
}

}  // namespace wceload
