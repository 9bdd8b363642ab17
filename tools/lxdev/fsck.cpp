// lxdev fsck: checks a device image and repairs what can be repaired without losing anything.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli.h"
#include "image/profile.h"
#include "kernel/files.h"
#include "kernel/journal.h"
#include "kernel/reg_file.h"
#include "kernel/registry.h"
#include "kernel/text.h"

namespace lxdev {

namespace {

namespace fs = std::filesystem;

}  // namespace

// Declared between the two unnamed namespaces on purpose: inside one of them it would name a
// different function, local to this source, and the call below would not link to the real one.
int LockImageFolder(const fs::path& image, int waitMs);

namespace {

constexpr const char kHelpText[] = R"(usage: lxdev fsck

Checks the device image and repairs what it can:
  journal      a command that was stopped before it finished (killed, power cut) left its undo journal:
               its changes are undone, so the image is as it was before that command
  registry     every hive (registry/HKLM.reg, HKCU.reg, HKCR.reg) must parse; a damaged hive is
               reported with its line and left alone (`lxdev reset --hard` rebuilds the registry from
               the factory image)
  attributes   entries of ram.attributes and rom.attributes that name no file are dropped
  temporary    temporary files of an interrupted write (hive and table copies, half-written ROM
               files) are deleted
  marker       an image made before images carried their marker file gets one
  storage      the files in RAM must fit the profile's object store and storage card; the storage in
               use that commands keep between them is counted again from the files
Prints one line per finding and exits with 0 when the image is sound (after the repairs), 1 when
something is left that it cannot repair.
)";

// The leftovers of writes that replace a file by renaming a finished copy over it.
bool IsTemporaryName(const fs::path& p) {
    std::string name = p.filename().string();
    return name.ends_with(".tmp") || name.ends_with(".lxnew") || name.ends_with(".part");
}

// Runs in a fixed order: the journal first, then the checks on the opened device, and the write at
// the very end. Each finding prints one line and counts as repaired or left; anything left makes
// the command end with an error.
int CmdFsck(Invocation inv) {
    ExpectArgs(inv, inv.args, 0, 0, "lxdev fsck");
    std::error_code ec;
    // The profile file is what marks a folder as an image, so a mistyped path is refused before
    // anything is locked or written in it.
    if (!fs::exists(inv.image / "profile.ini", ec))
        throw CommandError("no device image at " + inv.image.string() + " (make one with `lxdev create`)");
    size_t repaired = 0, left = 0;
    // The area is padded to 11 columns, one more than "attributes", the longest, so the texts line
    // up.
    auto finding = [](const std::string& area, const std::string& text) {
        std::printf("%-11s %s\n", area.c_str(), text.c_str());
    };

    // The journal is judged before the device opens: an open of an image that never booted writes the
    // first hives under a journal of its own, which is no sign of a stopped command.
    bool unfinished = false;
    {
        // The lock is held over both the replay and the look at what remains of it, so that
        // another command cannot start a journal in between and have it taken for a stuck one.
        int lock = LockImageFolder(inv.image, 3000);
        lx::ImageJournal journal(inv.image);
        unfinished = journal.Recover().rolledBack;
        // A log still present after Recover means that some changes could not be undone.
        const bool stuck = fs::exists(journal.Folder() / "log", ec);
        close(lock);
        if (stuck) {
            // Nothing else is checked or written, so that the records still to be undone are kept.
            finding("journal",
                    "the undo journal could not be replayed whole; run fsck again, or check the folder's rights");
            std::printf("fsck: 0 problem(s) repaired, 1 left\n");
            throw CommandError("fsck: the image has problems that fsck cannot repair");
        }
    }
    // A damaged registry must not stop the open, since reporting it is part of this command's
    // work.
    auto device = OpenDevice(inv, lx::ClockMode::Simulated, lx::DamagedRegistry::Empty);
    // Undone changes are one finding, whether the replay above or the open itself did the work.
    if (unfinished || device->RolledBackOnOpen()) {
        finding("journal", "a stopped command's changes were undone");
        ++repaired;
    }

    // Reads the hive files from the host folder again, so that a parse error can be given with its
    // line. A hive that does not exist is passed over and is no problem.
    for (const char* hive : {"HKLM.reg", "HKCU.reg", "HKCR.reg"}) {
        fs::path file = inv.image / "registry" / hive;
        if (!fs::exists(file, ec)) continue;
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        auto parsed = lx::ParseRegText(bytes.str(), lx::kRegUtf8Only);
        if (!parsed.Ok()) {
            finding("registry", std::string(hive) + ":" + std::to_string(parsed.error->line) + ": " +
                                    parsed.error->message + " (`lxdev reset --hard` rebuilds the registry)");
            ++left;
        }
    }

    // Paths are gathered first and deleted afterwards, so the folders do not change while the
    // iterators walk them.
    std::vector<fs::path> temporary;
    // These two lie in the image's top folder, which the walk below does not enter, so they are
    // named one by one.
    for (const char* top : {"ram.attributes.tmp", "rom.attributes.tmp"})
        if (fs::exists(inv.image / top, ec)) temporary.push_back(inv.image / top);
    for (const char* folder : {"registry", "rom"}) {
        // A folder that cannot be opened sets ec and ends the loop at once, so a missing one gives
        // no findings.
        for (auto it = fs::recursive_directory_iterator(inv.image / folder, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec) && IsTemporaryName(it->path())) temporary.push_back(it->path());
        }
    }
    for (const fs::path& p : temporary) {
        fs::remove(p, ec);
        finding("temporary", "deleted " + fs::relative(p, inv.image, ec).string());
        ++repaired;
    }

    // A false result means the kept figure did not match the files. The recount comes before the
    // limit checks below, which compare the storage in use with its total.
    if (!device->Files().RecountStorage()) {
        finding("storage", "the kept figure of the storage in use was wrong (a file changed outside the device); "
                           "counted again");
        ++repaired;
    }

    // Each entry returned is printed and counted as a repair of its own.
    for (const std::u16string& entry : device->Files().StaleAttributes(true)) {
        finding("attributes", "dropped the entry of a missing file " + lx::ToUtf8(entry));
        ++repaired;
    }

    if (!fs::exists(inv.image / lx::kImageMarker, ec)) {
        std::ofstream(inv.image / lx::kImageMarker)
            << "Lexora device image\nprofile=" << device->Prof().name << "\n";
        finding("marker", std::string("wrote the image's marker file ") + lx::kImageMarker);
        ++repaired;
    }

    // A store with a total of 0 is skipped, so a device without a card raises nothing. Use equal
    // to the total still fits; one byte more is a problem, and it is left to the user, as only
    // deleting files would solve it.
    for (auto [label, storage] : {std::pair{"object store", device->Files().ObjectStore()},
                                  std::pair{"storage card", device->Files().Card()}}) {
        if (storage.total && storage.used > storage.total) {
            finding("storage", std::string(label) + " holds " + std::to_string(storage.used) +
                                   " bytes, more than its " + std::to_string(storage.total) +
                                   "; delete files to make room");
            ++left;
        }
    }

    // A full flush would write the registry held in memory over the hive files, so it is done only
    // when no hive was damaged. Otherwise the journal alone is committed, which keeps the file
    // repairs.
    if (device->RegistryDamage().empty())
        FlushRegistry(*device);
    else
        device->Journal().Commit();  // the repairs to files stay; the damaged hives are not written over
    if (left) {
        // The totals are printed before the throw, so they appear even when the command fails.
        std::printf("fsck: %zu problem(s) repaired, %zu left\n", repaired, left);
        throw CommandError("fsck: the image has problems that fsck cannot repair");
    }
    // The joined string is a temporary that lives until printf returns, so its c_str() stays valid
    // for the call.
    std::printf("fsck: the image is sound%s\n",
                repaired ? (" (" + std::to_string(repaired) + " problem(s) repaired)").c_str() : "");
    return 0;
}

const CommandRegistration kFsck{
    {"fsck", "fsck", "check the image and repair what can be repaired", kHelpText, CmdFsck}};

}  // namespace

}  // namespace lxdev
