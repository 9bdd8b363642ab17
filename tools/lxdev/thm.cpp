// lxdev thm: a skin author's view of a package, as the keyboard sees it through lxthm.dll in the device.

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "kernel/text.h"
#include "lx/errors.h"
#include "lx/files.h"
#include "lx/modules.h"
#include "thm.h"

namespace lxdev {

namespace {

constexpr const char kHelpText[] =
    "lxdev thm PACKAGE\n"
    "  Loads lxthm.dll in the device and runs it on PACKAGE (a device path) the way the keyboard does:\n"
    "  LXTHM_Extract, LXTHM_GetIni, LXTHM_CleanUp. Prints the extraction folder, each file in it with\n"
    "  its size, every descriptor entry as [section] key=value in file order, and whether the folder is\n"
    "  gone after the clean-up. Entries the reader skips (subfolders, unsafe names) do not show up. A\n"
    "  descriptor the reader refuses (over 1 MiB of text or 65536 entries) or a missing one is an error.\n";

using ExtractFn = int (*)(const WCHAR*, WCHAR*);
using GetIniFn = int (*)(void (*)(const WCHAR*, const WCHAR*, const WCHAR*));
using CleanUpFn = int (*)();

// Where the entry function puts the descriptor's lines; it runs on the one device thread of this command.
thread_local std::vector<std::string>* gEntries = nullptr;

// The callback type has no context argument, so the target vector comes from gEntries, and a call
// made while that is null is dropped. A null string is written as empty text: section a, key b and
// a null value give "[a] b=".
void CollectEntry(const WCHAR* section, const WCHAR* key, const WCHAR* value) {
    if (!gEntries) return;
    gEntries->push_back("[" + lx::ToUtf8(section ? section : u"") + "] " + lx::ToUtf8(key ? key : u"") + "=" +
                        lx::ToUtf8(value ? value : u""));
}

// Takes every entry and keeps nothing: the package is read a second time only to say why it gave no files.
class DiscardSink : public lx::thm::EntrySink {
  public:
    // The length is that of the folder from the real extraction, so whatever the reader decides by
    // it comes out the same on this second read.
    explicit DiscardSink(size_t folderLength) : folderLength_(folderLength) {}
    size_t FolderLength() const override { return folderLength_; }
    bool Create(const std::u16string&) override { return true; }
    bool Write(const void*, size_t) override { return true; }
    void Close(bool) override {}

  private:
    size_t folderLength_;
};

// Why the reader extracted nothing, since it never fails as a whole: runs on the device thread.
std::string WhyNothingExtracted(const std::u16string& package, size_t folderLength) {
    // The folder buffer starts out zeroed, so a length of 0 means LXTHM_Extract left no path in
    // it. This is tested first because the archive cannot explain that case.
    if (folderLength == 0) return "the reader could not make an extraction folder under the device's \\Temp";
    unzFile zip = lx::thm::OpenPackage(package.c_str());
    if (!zip) return "the reader cannot open it as a zip archive";
    std::string why;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
        why = "the archive's central directory cannot be read";
    } else if (global.number_entry == 0 || unzGoToFirstFile(zip) != UNZ_OK) {
        why = "the archive holds no entries";
    } else {
        DiscardSink sink(folderLength);
        // One budget serves the whole archive: each call gets a pointer to the same variable, so
        // what one entry uses up is missing for the next.
        uint64_t budget = lx::thm::kMaxPackageSize;
        std::vector<std::string> skipped;
        // The header does not advance i. The step is at the end of the body, where it is tied to
        // moving the archive's cursor, so the count and the cursor stay together.
        for (ZPOS64_T i = 0; i < global.number_entry && i < lx::thm::kMaxEntries;) {
            // The call is told the buffer is one byte shorter than it is. minizip adds no
            // terminator to a name that fills the space it was given, so the last byte, zero from
            // the initialiser, ends the string.
            char name[lx::thm::kMaxEntryName + 2] = {};
            unz_file_info64 info{};
            unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0);
            lx::thm::EntryResult entry = lx::thm::ExtractCurrentEntry(zip, sink, &budget);
            // The first refused entry ends the walk, and its reason then keeps the two fallbacks
            // below from being used.
            if (entry.code != UNZ_OK) {
                why = std::string("the entry ") + name + " stopped the reader: " + lx::thm::DescribeRefusal(entry.refusal);
                break;
            }
            if (entry.kind != lx::thm::EntryKind::File)
                skipped.push_back(std::string(name) + " (" + lx::thm::DescribeEntryKind(entry.kind) + ")");
            // The increment comes first, so after the last entry the loop ends without asking for
            // a next one. With 3 entries the cursor moves twice.
            if (++i >= global.number_entry || unzGoToNextFile(zip) != UNZ_OK) break;
        }
        // A few names tell the author what to change; a long list would hide it.
        constexpr size_t kShown = 4;
        // With 6 skipped entries the message lists four names separated by semicolons and ends in
        // "; and 2 more"; with 4 it has no such ending.
        if (why.empty() && !skipped.empty()) {
            why = "the reader skipped every entry: ";
            for (size_t i = 0; i < skipped.size() && i < kShown; ++i) why += (i ? "; " : "") + skipped[i];
            if (skipped.size() > kShown) why += "; and " + std::to_string(skipped.size() - kShown) + " more";
        }
        // Reached when no entry stopped the reader and none was skipped: what it read counted as
        // files, so the archive is not the reason for the empty listing.
        if (why.empty()) why = "the reader's files were gone before they could be listed";
    }
    // Every path after a successful open sets a reason and falls through to here, so the handle is
    // closed once. A return added above would leak it.
    unzClose(zip);
    return why;
}

// Filled by the code that runs in the device process and read after that run has ended. Failures
// are recorded here as values, and CmdThm turns them into exceptions on its own side. The outcome
// starts as Ran, so that value alone does not prove the reader came to its end; the run status
// decides that.
struct Report {
    enum class Outcome { Ran, NoModule, NoExport, NoPackage } outcome = Outcome::Ran;
    DWORD error = 0;
    std::string folder;
    std::vector<std::pair<std::string, uint64_t>> files;
    std::vector<std::string> entries;
    bool gone = false;
    std::string whyEmpty;      // set when nothing was extracted
    std::string whyNoEntries;  // set when files were extracted but the descriptor gave no entries
};

// Why the descriptor gave the keyboard no entries, or nothing when it simply holds none: runs on the device
// thread, before the clean-up.
std::string WhyNoEntries(const std::u16string& folder) {
    lx::thm::DescriptorTable table;
    // The name is appended with no separator, so the folder must end in a backslash, as the search
    // pattern in CmdThm also requires.
    const std::u16string descriptor = folder + lx::thm::kDescriptorName;
    int read = lx::thm::ReadDescriptor(descriptor.c_str(), table);
    // A descriptor that reads well but has no entries is not an error: the empty reason lets the
    // command finish normally.
    if (read == lx::thm::kDescriptorOk) return {};
    if (read == lx::thm::kDescriptorCannotOpen) return "the package has no lxtheme.ini at its top level";
    return lx::thm::DescribeDescriptorResult(read);
}

}  // namespace

int CmdThm(Invocation inv) {
    ExpectArgs(inv, inv.args, 1, 1, "lxdev thm PACKAGE");
    const std::u16string package = lx::FromUtf8(inv.args[0]);

    auto device = OpenDevice(inv);
    lx::RunStatus boot = device->Boot({.drivers = false, .startup = false});
    if (!ReportRun(boot, "boot")) throw CommandError("boot did not finish");

    Report report;
    lx::RunStatus status;
    // The function captures report, status and package by reference, so they have to stay alive
    // until the run is over.
    device->RunInProcess(
        u"lxdev.exe",
        [&]() -> DWORD {
            DWORD attributes = GetFileAttributesW(package.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                report.outcome = Report::Outcome::NoPackage;
                // ERROR_DIRECTORY is put in by hand for a folder, since the attribute call
                // succeeded and left no error of its own. The switch after the run uses it to
                // choose the message.
                report.error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
                return 1;
            }
            HMODULE module = LoadLibraryW(u"lxthm.dll");
            if (!module) {
                report.outcome = Report::Outcome::NoModule;
                report.error = GetLastError();
                return 1;
            }
            auto extract = reinterpret_cast<ExtractFn>(GetProcAddressA(module, "LXTHM_Extract"));
            auto getIni = reinterpret_cast<GetIniFn>(GetProcAddressA(module, "LXTHM_GetIni"));
            auto cleanUp = reinterpret_cast<CleanUpFn>(GetProcAddressA(module, "LXTHM_CleanUp"));
            if (!extract || !getIni || !cleanUp) {
                report.outcome = Report::Outcome::NoExport;
                FreeLibrary(module);
                return 1;
            }
            // The result of the call is not looked at; success is judged by the path in the buffer
            // and by the files found there.
            WCHAR folder[MAX_PATH] = {};
            extract(package.c_str(), folder);
            report.folder = lx::ToUtf8(folder);
            const size_t folderLength = std::u16string_view(folder).size();

            WIN32_FIND_DATAW found;
            const std::u16string pattern = std::u16string(folder) + u"*.*";
            HANDLE find = FindFirstFileW(pattern.c_str(), &found);
            if (find != INVALID_HANDLE_VALUE) {
                do {
                    // The cast has to come before the shift, because shifting a 32-bit value by 32
                    // is undefined. A high part of 1 and a low part of 5 give 4294967301.
                    uint64_t size = (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
                    std::string name = lx::ToUtf8(found.cFileName);
                    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) name += "\\";
                    report.files.emplace_back(name, size);
                } while (FindNextFileW(find, &found));
                FindClose(find);
            }
            // Both searches for a reason come before the clean-up, which is meant to remove the
            // folder they concern.
            if (report.files.empty()) report.whyEmpty = WhyNothingExtracted(package, folderLength);

            // The pointer is set just for this call. It is thread_local, so the entries arrive
            // only if LXTHM_GetIni calls back on the thread it was called on.
            gEntries = &report.entries;
            getIni(CollectEntry);
            gEntries = nullptr;
            if (report.entries.empty() && !report.files.empty()) report.whyNoEntries = WhyNoEntries(folder);

            cleanUp();
            std::u16string bare(folder);
            if (!bare.empty() && bare.back() == u'\\') bare.pop_back();
            report.gone = GetFileAttributesW(bare.c_str()) == INVALID_FILE_ATTRIBUTES;
            FreeLibrary(module);
            return 0;
        },
        3600000, &status);

    // These outcomes come before the run status because they carry the precise cause; the function
    // returned 1 for each of them.
    switch (report.outcome) {
        case Report::Outcome::NoPackage:
            if (report.error == ERROR_DIRECTORY)
                throw CommandError("thm: " + inv.args[0] + " is a folder of the device, not a package");
            throw CommandError("thm: no package " + inv.args[0] + ": " + ErrorText(report.error));
        case Report::Outcome::NoModule:
            throw CommandError("thm: cannot load lxthm.dll: " + ErrorText(report.error), kExitMissing);
        case Report::Outcome::NoExport:
            throw CommandError("thm: lxthm.dll lacks an LXTHM_ export", kExitMissing);
        case Report::Outcome::Ran:
            break;
    }
    if (!ReportRun(status, "thm")) throw CommandError("thm: the reader did not return");

    // The whole report is printed before an empty result is raised as an error, so the author
    // still sees the folder and the clean-up line.
    std::printf("folder: %s\n", report.folder.c_str());
    std::printf("files: %zu\n", report.files.size());
    for (const auto& [name, size] : report.files) std::printf("  %10" PRIu64 "  %s\n", size, name.c_str());
    std::printf("entries: %zu\n", report.entries.size());
    for (const std::string& line : report.entries) std::printf("  %s\n", line.c_str());
    std::printf("cleanup: %s\n", report.gone ? "folder removed" : "folder still there");
    if (!report.whyEmpty.empty())
        throw CommandError("thm: nothing was extracted from " + inv.args[0] + ": " + report.whyEmpty);
    // This cannot hide the error above: whyNoEntries is looked for only when files were listed,
    // whyEmpty only when none were.
    if (!report.whyNoEntries.empty())
        throw CommandError("thm: the keyboard gets no descriptor entries from " + inv.args[0] + ": " +
                           report.whyNoEntries);
    // A folder left behind makes the command fail even when the package itself was read well.
    return report.gone ? 0 : kExitFailure;
}

namespace {
const CommandRegistration kThm{
    {"thm", "thm PACKAGE", "extract a skin package and show what the keyboard sees", kHelpText, CmdThm}};
}  // namespace

}  // namespace lxdev
