// The image's undo journal under the file system and the registry: whatever a change did, undoing it gives
// back the image byte for byte; and the storage limits of a handheld.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "device_fixture.h"
#include "kernel/files.h"
#include "kernel/journal.h"
#include "kernel/registry.h"

namespace lx {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Binary mode keeps the bytes as they are on the host. A file that can't be opened gives an empty
// string, just as an empty file does, so a check that a file is gone needs fs::exists instead.
std::string ReadHost(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream doesn't create folders, so the parents come first. Old content is replaced, and the
// temporary stream closes at the end of its statement, so the bytes are written out before the
// caller goes on.
void WriteHost(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// Every path of the image with its content (folders as "/"), the journal left out.
std::map<std::string, std::string> State(const fs::path& image) {
    std::map<std::string, std::string> state;
    for (auto it = fs::recursive_directory_iterator(image); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), image).string();
        if (rel == "journal") {
            // Skipping the entry with continue alone would still let the walk go down into the
            // folder and put journal/log into the map.
            it.disable_recursion_pending();
            continue;
        }
        // Folders get an entry of their own so that an empty one, such as ram/Empty, is missed
        // when it isn't brought back.
        state[rel] = it->is_directory() ? "/" : ReadHost(it->path());
    }
    return state;
}

class JournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        image_ = temp_.Path() / "image";
        WriteHost(image_ / "rom" / "Windows" / "factory.txt", "rom file");
        WriteHost(image_ / "ram" / "Docs" / "letter.txt", "dear reader");
        WriteHost(image_ / "ram" / "Docs" / "Old" / "draft.txt", "draft");
        WriteHost(image_ / "ram" / "notes.txt", "a long note that gets cut");
        fs::create_directories(image_ / "ram" / "Empty");
        fs::create_directories(image_ / "registry");
        Open();
        // The literal holds five bytes with its closing zero; the span takes the first four, a
        // little-endian 1.
        ASSERT_EQ(
            registry_->SetValue(RegRoot::CurrentUser, u"Software\\Kept", u"v", REG_DWORD,
                                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("\1\0\0\0"), 4)),
            ERROR_SUCCESS);
        ASSERT_EQ(registry_->FlushAll(), ERROR_SUCCESS);
        ASSERT_EQ(files_->SetAttributes(u"\\notes.txt", FILE_ATTRIBUTE_HIDDEN).Ok(), true);
        // This makes everything above the baseline. Without the commit, a later Recover would also
        // take back the registry value and the hidden attribute, and the result would differ from
        // the state the tests record at their start.
        journal_->Commit();
    }
    // The file system and the registry hold a raw pointer to the journal, and the assignment to
    // journal_ destroys the old one. Both users therefore have to go first and are built again on
    // the new journal.
    void Open() {
        files_.reset();
        registry_.reset();
        journal_ = std::make_unique<ImageJournal>(image_);
        files_ = std::make_unique<FileSystem>(image_, journal_.get());
        registry_ = std::make_unique<Registry>(image_ / "registry");
        registry_->SetJournal(journal_.get());
        ASSERT_FALSE(registry_->Load().has_value());
    }
    // Writes at offset 0 without shortening: "DEAR" over "dear reader" under OPEN_EXISTING leaves
    // "DEAR reader". A failed ASSERT here leaves just this helper, and the calling test runs on.
    void Write(std::u16string_view path, const std::string& content, DWORD disposition) {
        auto f = files_->Open(path, GENERIC_WRITE, 0, disposition);
        ASSERT_TRUE(f.Ok()) << f.Error();
        ASSERT_TRUE(files_->WriteAt(*f, content.data(), content.size(), 0).Ok());
    }

    // Members are destroyed from the last to the first: the registry and the file system go before
    // the journal they point to, and the temporary folder goes after all of them.
    TempDir temp_;
    fs::path image_;
    std::unique_ptr<ImageJournal> journal_;
    std::unique_ptr<FileSystem> files_;
    std::unique_ptr<Registry> registry_;
};

TEST_F(JournalTest, UndoingAnyMixOfChangesGivesTheImageBackByteForByte) {
    const std::map<std::string, std::string> before = State(image_);
    // Every kind of change, several on the same names, in an order that makes undoing them order-sensitive.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"overwrite in place", [&] { Write(u"\\Docs\\letter.txt", "DEAR", OPEN_EXISTING); }},
        {"truncate", [&] { Write(u"\\notes.txt", "short", CREATE_ALWAYS); }},
        {"new file in a new folder",
         [&] {
             ASSERT_TRUE(files_->CreateFolder(u"\\New").Ok());
             Write(u"\\New\\made.txt", "made", CREATE_NEW);
         }},
        {"shadow a ROM file", [&] { Write(u"\\Windows\\factory.txt", "ram copy", OPEN_ALWAYS); }},
        {"move a file away and put another in its place",
         [&] {
             // The old name is taken again by the next line. Undoing has to clear the impostor
             // away before the moved file can return, and then still put back the four bytes
             // overwritten by the first change.
             ASSERT_TRUE(files_->Move(u"\\Docs\\letter.txt", u"\\New\\letter.txt").Ok());
             Write(u"\\Docs\\letter.txt", "impostor", CREATE_NEW);
         }},
        {"move a folder and change inside it",
         [&] {
             // The content changes under the folder's new name, so going backwards restores
             // draft.txt first and moves the folder home afterwards.
             ASSERT_TRUE(files_->Move(u"\\Docs\\Old", u"\\Archive").Ok());
             Write(u"\\Archive\\draft.txt", "final", OPEN_EXISTING);
         }},
        {"delete, then make again",
         [&] {
             // This file was already cut to "short" above, so undoing passes through two earlier
             // contents before it reaches the long note.
             ASSERT_TRUE(files_->Delete(u"\\notes.txt").Ok());
             Write(u"\\notes.txt", "reborn", CREATE_NEW);
         }},
        {"remove an empty folder", [&] { ASSERT_TRUE(files_->RemoveFolder(u"\\Empty").Ok()); }},
        {"attributes",
         [&] { ASSERT_TRUE(files_->SetAttributes(u"\\New\\made.txt", FILE_ATTRIBUTE_READONLY).Ok()); }},
        {"case-only rename", [&] { ASSERT_TRUE(files_->Move(u"\\New\\made.txt", u"\\New\\MADE.txt").Ok()); }},
        {"three hives",
         [&] {
             const uint8_t one[4] = {1, 0, 0, 0};
             for (RegRoot root : kRegRoots)
                 ASSERT_EQ(registry_->SetValue(root, u"Software\\New", u"x", REG_DWORD, one), ERROR_SUCCESS);
             // Kept was flushed and committed in SetUp, so a hive with saved content loses
             // something here, besides the hives that gain a key.
             ASSERT_EQ(registry_->DeleteKey(RegRoot::CurrentUser, u"Software\\Kept"), ERROR_SUCCESS);
             ASSERT_EQ(registry_->FlushAll(), ERROR_SUCCESS);
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // A failed ASSERT inside a change returns from its lambda alone; the loop goes on, and the
        // trace tells which change failed.
        change();
    }
    // Guards the comparison below: had the changes left no mark on the image, an undo that does
    // nothing would pass.
    ASSERT_NE(State(image_), before);
    files_.reset();
    registry_.reset();
    // The process is gone: the next open finds the log and undoes it all.
    journal_ = std::make_unique<ImageJournal>(image_);
    ImageJournal::Recovery r = journal_->Recover();
    EXPECT_TRUE(r.rolledBack);
    // Eleven changes must leave at least twelve records, as several of them take more than one
    // step.
    EXPECT_GT(r.records, changes.size());
    EXPECT_EQ(State(image_), before);
    EXPECT_FALSE(fs::exists(image_ / "journal"));
    EXPECT_FALSE(journal_->Recover().rolledBack) << "a second open must find nothing to undo";
}

TEST_F(JournalTest, ATornLastRecordIsIgnoredAndAnUndoCutShortIsDoneAgain) {
    const std::map<std::string, std::string> before = State(image_);
    Write(u"\\Docs\\letter.txt", "changed", OPEN_EXISTING);
    ASSERT_TRUE(files_->Move(u"\\notes.txt", u"\\moved.txt").Ok());
    files_.reset();
    // The process died in the middle of appending a record: half a line with no end.
    std::ofstream(image_ / "journal" / "log", std::ios::app) << "M\tram/moved.txt\tram/nowh";
    // A first undo was cut short after restoring the move only.
    fs::rename(image_ / "ram" / "moved.txt", image_ / "ram" / "notes.txt");
    // The host rename above went around files_, so the log still lists a move that is already
    // undone. Recovery has to accept that and go on to restore letter.txt, and it must not act on
    // the half record at the end.
    ImageJournal again(image_);
    EXPECT_TRUE(again.Recover().rolledBack);
    EXPECT_EQ(State(image_), before);
}

TEST_F(JournalTest, CommittedChangesStayAndCostNoJournal) {
    Write(u"\\Docs\\letter.txt", "kept for good", OPEN_EXISTING);
    EXPECT_TRUE(journal_->Active());
    journal_->Commit();
    EXPECT_FALSE(journal_->Active());
    EXPECT_FALSE(fs::exists(image_ / "journal"));
    // A fresh journal object knows just what is on disk, so the result can't come from state kept
    // in memory by journal_.
    ImageJournal next(image_);
    EXPECT_FALSE(next.Recover().rolledBack);
    EXPECT_EQ(ReadHost(image_ / "ram" / "Docs" / "letter.txt"), "kept for good");
}

TEST_F(JournalTest, WritesBeyondTheObjectStoreOrTheCardFailAsDiskFull) {
    files_->SetStorageLimits(1 << 20, 50);  // the usage is counted from the image when limits are set
    uint64_t present = files_->ObjectStore().used;
    // 11 + 5 + 25 = 41 bytes, the three files under ram. The ROM file and the folders don't count.
    EXPECT_EQ(present,
              std::string("dear reader").size() + 5 + std::string("a long note that gets cut").size());
    // The limit becomes 141 bytes. The first chunk brings the use to 101, which leaves 40.
    files_->SetStorageLimits(present + 100, 50);
    auto f = files_->Open(u"\\big.bin", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_TRUE(f.Ok());
    std::string chunk(60, 'x');
    EXPECT_TRUE(files_->WriteAt(*f, chunk.data(), chunk.size(), 0).Ok());
    // Rewriting bytes already there costs nothing; growing past the store fails and writes nothing.
    EXPECT_TRUE(files_->WriteAt(*f, chunk.data(), chunk.size(), 0).Ok());
    // Another 60 bytes would make 161, over the limit of 141. The 40 that would still fit aren't
    // written either, as the size check below shows.
    auto full = files_->WriteAt(*f, chunk.data(), chunk.size(), 60);
    EXPECT_EQ(full.Error(), DWORD(ERROR_DISK_FULL));
    EXPECT_EQ(fs::file_size(image_ / "ram" / "big.bin"), 60u);
    EXPECT_EQ(files_->Resize(*f, 200).Error(), DWORD(ERROR_DISK_FULL));
    // The card has its own, smaller room.
    ASSERT_TRUE(files_->CreateFolder(u"\\Storage Card").Ok());
    auto c = files_->Open(u"\\Storage Card\\a.bin", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_TRUE(c.Ok());
    // 60 bytes are more than the card's 50, though 40 of them fit in the next call.
    EXPECT_EQ(files_->WriteAt(*c, chunk.data(), chunk.size(), 0).Error(), DWORD(ERROR_DISK_FULL));
    EXPECT_TRUE(files_->WriteAt(*c, chunk.data(), 40, 0).Ok());
    EXPECT_EQ(files_->Card().used, 40u);
    // Deleting gives the room back.
    ASSERT_TRUE(files_->Delete(u"\\notes.txt").Ok());
    // Without the 25 bytes of notes.txt the store holds 76, and 60 more make 136, within the 141.
    // The same write failed above.
    EXPECT_TRUE(files_->WriteAt(*f, chunk.data(), chunk.size(), 60).Ok());
}

}  // namespace
}  // namespace lx
