// Fuzzes what the CAB installer would do with an accepted _setup.xml: the document is parsed, the install
// is planned (folders to make, files to place, the kept setup library) and the plan is checked against a
// small device held in a table, the check that refuses files taking the place of a ROM module or a module
// in use. Every folder the plan makes has its parent made first or already there, every file lands in a
// planned folder under a name no other file of the plan uses, and the refusals are exactly the
// destinations that the table's ROM modules and loaded modules say, in plan order.
// Build for libFuzzer (not part of the default build):
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Idevice/programs/wceload -Idevice/api
//       fuzz/setup_actions_fuzz.cpp device/programs/wceload/setup_doc.cpp device/programs/wceload/plan.cpp
//       -lexpat -licuuc
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lx/files.h"
#include "plan.h"
#include "setup_doc.h"

namespace {

std::u16string Lower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return out;
}

std::u16string Parent(const std::u16string& path) {
    size_t slash = path.find_last_of(u'\\');
    return slash == 0 || slash == std::u16string::npos ? u"\\" : path.substr(0, slash);
}

// The device of the check: a few ROM files (modules by name, one by attribute, one plain file), RAM files,
// and modules that running processes hold.
class TableDevice : public wceload::DeviceView {
  public:
    TableDevice() {
        const DWORD rom = FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_READONLY;
        files_ = {{u"\\windows", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_INROM},
                  {u"\\windows\\wceload.exe", rom},
                  {u"\\windows\\coredll.dll", rom | FILE_ATTRIBUTE_SYSTEM},
                  {u"\\windows\\shellres.dll.0409.mui", rom},
                  {u"\\windows\\romcode.bin", rom | FILE_ATTRIBUTE_ROMMODULE},
                  {u"\\windows\\factory.txt", rom},
                  {u"\\windows\\ram.dll", FILE_ATTRIBUTE_ARCHIVE},
                  {u"\\program files\\test\\app\\tool.exe", FILE_ATTRIBUTE_ARCHIVE}};
        romModules_ = {u"\\windows\\wceload.exe", u"\\windows\\coredll.dll",
                       u"\\windows\\shellres.dll.0409.mui", u"\\windows\\romcode.bin"};
        loaded_ = {u"\\windows\\ram.dll", u"\\program files\\test\\app\\tool.exe", u"\\windows\\coredll.dll",
                   u"\\windows\\appmgr\\test app.dll"};
    }
    std::optional<DWORD> Attributes(const std::u16string& path) const override {
        auto it = files_.find(Lower(path));
        return it == files_.end() ? std::nullopt : std::optional<DWORD>(it->second);
    }
    bool LoadedByRunningProcess(const std::u16string& path) const override {
        return loaded_.count(Lower(path)) > 0;
    }

    // What the check must say about one destination, from the table alone.
    std::optional<wceload::ShadowedModule::Reason> Expected(const std::u16string& path) const {
        if (romModules_.count(Lower(path))) return wceload::ShadowedModule::RomModule;
        if (loaded_.count(Lower(path))) return wceload::ShadowedModule::RunningModule;
        return std::nullopt;
    }

  private:
    std::map<std::u16string, DWORD> files_;
    std::set<std::u16string> romModules_, loaded_;
};

void CheckPlan(const wceload::SetupDoc& doc, bool keepRecord) {
    static const TableDevice device;
    const wceload::InstallPlan plan = wceload::PlanInstall(doc, keepRecord);

    std::set<std::u16string> made;
    for (const std::u16string& folder : plan.folders) {
        if (!wceload::IsSafeDevicePath(folder) || folder == u"\\") __builtin_trap();
        const std::u16string parent = Parent(folder);
        if (parent != u"\\" && !made.count(Lower(parent))) __builtin_trap();
        if (!made.insert(Lower(folder)).second) __builtin_trap();
    }
    if (doc.installDir != u"\\" && !made.count(Lower(doc.installDir))) __builtin_trap();

    size_t files = 0;
    for (const auto& folder : doc.folders) files += folder.files.size();
    if (plan.files.size() != files) __builtin_trap();
    std::set<std::u16string> dests;
    for (const wceload::PlannedFile& f : plan.files) {
        if (f.source.empty() || !wceload::IsSafeDevicePath(f.dest) || f.dest.size() >= MAX_PATH)
            __builtin_trap();
        const std::u16string parent = Parent(f.dest);
        if (parent != u"\\" && !made.count(Lower(parent))) __builtin_trap();
        if (made.count(Lower(f.dest)) || !dests.insert(Lower(f.dest)).second) __builtin_trap();
    }
    if (plan.setupLibrary.empty() != (doc.setupDll.empty() || !keepRecord)) __builtin_trap();
    if (!plan.setupLibrary.empty() && !wceload::IsSafeDevicePath(plan.setupLibrary)) __builtin_trap();

    std::vector<wceload::ShadowedModule> expected;
    auto expect = [&](const std::u16string& dest) {
        if (auto reason = device.Expected(dest)) expected.push_back({*reason, dest});
    };
    for (const wceload::PlannedFile& f : plan.files) expect(f.dest);
    if (!plan.setupLibrary.empty()) expect(plan.setupLibrary);
    const std::vector<wceload::ShadowedModule> got = wceload::FindShadowedModules(plan, device);
    if (got.size() != expected.size()) __builtin_trap();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].reason != expected[i].reason || got[i].path != expected[i].path) __builtin_trap();
    const std::string message = wceload::DescribeShadowed(got);
    if (message.empty() != got.empty()) __builtin_trap();
    for (const auto& s : got)
        if (message.find(wceload::Utf16ToUtf8(s.path)) == std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    auto result = wceload::ParseSetupDoc(xml);
    const auto* doc = std::get_if<wceload::SetupDoc>(&result);
    if (!doc) return 0;
    CheckPlan(*doc, true);
    CheckPlan(*doc, false);
    return 0;
}
