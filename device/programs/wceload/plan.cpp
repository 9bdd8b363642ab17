/*
 * Turns an accepted document into lists of folders, files and a kept library path, then tests
 * those destinations against the device before anything is written. PlanInstall builds the plan,
 * FindShadowedModules asks a DeviceView about each destination in it, and DescribeShadowed words
 * the result. Nothing here changes the device or keeps state between calls.
 */
#include "plan.h"

#include <algorithm>
#include <set>

#include "installer.h"
#include "lx/files.h"

namespace wceload {

namespace {

std::u16string Lower(std::u16string_view s) {
    std::u16string out(s);
    // Only A to Z are folded, so two paths that differ in the case of an accented letter stay
    // distinct.
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return out;
}

std::u16string Join(std::u16string_view folder, std::u16string_view name) {
    std::u16string out(folder);
    if (out.empty() || out.back() != u'\\') out += u'\\';
    out += name;
    return out;
}

// Adds the folder and the folders above it that are not listed yet, outermost first.
void AddFolderChain(const std::u16string& path, std::vector<std::u16string>& folders,
                    std::set<std::u16string>& seen) {
    // Starts after the leading backslash: \Windows\AppMgr yields \Windows, then \Windows\AppMgr.
    // The root alone is one character long and is never listed.
    size_t pos = 1;
    while (pos <= path.size()) {
        size_t end = path.find(u'\\', pos);
        if (end == std::u16string::npos) end = path.size();
        std::u16string prefix = path.substr(0, end);
        pos = end + 1;
        if (prefix.size() > 1 && seen.insert(Lower(prefix)).second) folders.push_back(std::move(prefix));
    }
}

}  // namespace

bool IsModuleName(std::u16string_view name) {
    size_t slash = name.find_last_of(u'\\');
    // Drops the folders first, so a dot in a folder name cannot be taken for the start of the
    // extension.
    if (slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
    size_t dot = name.find_last_of(u'.');
    if (dot == std::u16string_view::npos) return false;
    static constexpr std::u16string_view kModuleExtensions[] = {u"exe", u"dll", u"cpl", u"mui",
                                                                u"ocx", u"drv", u"ime"};
    const std::u16string ext = Lower(name.substr(dot + 1));
    return std::find(std::begin(kModuleExtensions), std::end(kModuleExtensions), ext) !=
           std::end(kModuleExtensions);
}

InstallPlan PlanInstall(const SetupDoc& doc, bool keepRecord) {
    InstallPlan plan;
    std::set<std::u16string> seen;
    // The install folder is made even for a package without files there: the suite's key names it.
    AddFolderChain(doc.installDir, plan.folders, seen);
    for (const SetupFolder& folder : doc.folders) {
        AddFolderChain(folder.path, plan.folders, seen);
        for (const SetupFile& f : folder.files) plan.files.push_back({f.source, Join(folder.path, f.name)});
    }
    // The library is renamed after the AppName: Demo gives \Windows\AppMgr\Demo.dll, whatever its
    // name in the cabinet.
    if (!doc.setupDll.empty() && keepRecord) plan.setupLibrary = Join(kAppMgrFolder, doc.appName + u".dll");
    return plan;
}

std::vector<ShadowedModule> FindShadowedModules(const InstallPlan& plan, const DeviceView& view) {
    std::vector<ShadowedModule> out;
    auto check = [&](const std::u16string& dest) {
        // The ROM test comes first, so a ROM module that is also running is reported once, as
        // RomModule. A ROM file that is no module, such as a picture, is refused only while a
        // process has it loaded.
        std::optional<DWORD> attrs = view.Attributes(dest);
        if (attrs && !(*attrs & FILE_ATTRIBUTE_DIRECTORY) && (*attrs & FILE_ATTRIBUTE_INROM) &&
            ((*attrs & FILE_ATTRIBUTE_ROMMODULE) || IsModuleName(dest)))
            out.push_back({ShadowedModule::RomModule, dest});
        else if (view.LoadedByRunningProcess(dest))
            out.push_back({ShadowedModule::RunningModule, dest});
    };
    for (const PlannedFile& f : plan.files) check(f.dest);
    if (!plan.setupLibrary.empty()) check(plan.setupLibrary);
    return out;
}

std::string DescribeShadowed(const std::vector<ShadowedModule>& shadowed) {
    std::string rom, running;
    for (const ShadowedModule& s : shadowed) {
        std::string& list = s.reason == ShadowedModule::RomModule ? rom : running;
        list += (list.empty() ? "" : ", ") + Utf16ToUtf8(s.path);
    }
    // Stays empty when nothing is shadowed. With both kinds, the second part joins the first as ";
    // it would replace modules in use: ".
    std::string text;
    if (!rom.empty()) text = "the package would replace modules of the device's ROM: " + rom;
    if (!running.empty())
        text += (text.empty() ? "the package" : "; it") + std::string(" would replace modules in use: ") +
                running;
    return text;
}

}  // namespace wceload
