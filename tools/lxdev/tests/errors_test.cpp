// End-to-end tests of lxdev's answers to bad input (each must say what is wrong and exit non-zero) and of
// the small commands around files, logs, processes and exports: the built executable on temporary images.

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_fixture.h"

namespace {

namespace fs = std::filesystem;

using Result = lxdevtest::LxdevResult;

using lxdevtest::Contains;
using lxdevtest::WriteHostFile;

// Computes the CRC-32 that zip headers carry, bit by bit and without a table, which is fast enough
// for the few bytes these tests pack. The register starts with all bits set and is inverted at the
// end, so empty input gives 0 and "123456789" gives 0xCBF43926.
uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // The low bit chooses whether the polynomial is mixed in, without a branch: 0u - 1u is
        // 0xFFFFFFFF and keeps the whole constant, while 0u - 0u is 0 and drops it. The shift goes
        // right because this is the bit-reversed form of the CRC.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zip archive of stored entries, as a skin author's tool writes one.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Appends the low n bytes of v, lowest first, as zip stores its numbers whatever the host's
    // byte order: le(out, 20, 2) adds 14 00. Bytes of v above n are dropped, so n must match the
    // width of the header field.
    auto le = [](std::string& out, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out += char((v >> (8 * i)) & 0xff);
    };
    // The two parts grow side by side, because the central directory has to follow all local
    // entries in the finished archive but needs the offset of each.
    std::string local, central;
    for (const auto& [name, data] : entries) {
        // The offset must be taken before this entry's header is appended. For nested.skn below,
        // the first entry starts at 0 and takes 30 header bytes, 16 of name and 7 of data, so the
        // second starts at 53.
        const uint32_t offset = uint32_t(local.size()), crc = Crc32(data), size = uint32_t(data.size());
        local += "PK\x03\x04";
        // Version needed, flags, method, time and date, two bytes each. Method 0 means stored,
        // which is why the same size is written below as both the compressed and the uncompressed
        // one.
        le(local, 20, 2), le(local, 0, 2), le(local, 0, 2), le(local, 0, 2), le(local, 0, 2);
        le(local, crc, 4), le(local, size, 4), le(local, size, 4);
        le(local, uint32_t(name.size()), 2), le(local, 0, 2);
        local += name + data;
        central += "PK\x01\x02";
        // The central record repeats the local fields with a "made by" version in front. It then
        // adds comment length, disk number, attributes and the local offset, 46 bytes before the
        // name; a field left out or of the wrong width would shift all that follow.
        le(central, 20, 2), le(central, 20, 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 2);
        le(central, 0, 2), le(central, crc, 4), le(central, size, 4), le(central, size, 4);
        le(central, uint32_t(name.size()), 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 2);
        le(central, 0, 2), le(central, 0, 4), le(central, offset, 4);
        central += name;
    }
    std::string end = "PK\x05\x06";
    // The end record holds two disk numbers, the entry count for this disk and in total, the
    // directory's size and its start, and an empty comment. The directory starts right after the
    // local entries, so its offset is local.size().
    le(end, 0, 2), le(end, 0, 2), le(end, uint32_t(entries.size()), 2), le(end, uint32_t(entries.size()), 2);
    le(end, uint32_t(central.size()), 4), le(end, uint32_t(local.size()), 4), le(end, 0, 2);
    return local + central + end;
}

class LxdevErrors : public lxdevtest::LxdevFixture {
  protected:
    // Runs lxdev with its standard input read from the bytes given.
    Result LxdevWithInput(const std::vector<std::string>& args, const std::string& input) {
        // Each call in a test reuses this one host file, so input has to be written before the
        // descriptor is opened.
        const fs::path in = dir_ / "stdin";
        WriteHostFile(in, input);
        // Descriptor 0 of the test process itself is replaced while lxdev runs, so the original is
        // kept in a duplicate and put back afterwards. Without that, later runs in the same
        // process would still have this file as their input.
        int saved = dup(0);
        int fd = open(in.c_str(), O_RDONLY);
        dup2(fd, 0);
        // Descriptor 0 now refers to the open file by itself, so the first descriptor is no longer
        // needed.
        close(fd);
        Result r = Lxdev(args);
        dup2(saved, 0);
        close(saved);
        return r;
    }
};

// Each bad input of a user: the exit code and the words of the one `lxdev:` line that explains it.
TEST_F(LxdevErrors, BadInputSaysWhatIsWrongAndFails) {
    Ok({"create"});
    fs::create_directories(dir_ / "folder");
    WriteHostFile(dir_ / "junk.skn", "this is not a zip archive at all");
    // A well-formed archive, unlike junk.skn, whose entries are all ones the reader skips: one
    // lies inside a folder, the other climbs out with "..". The two files thus lead to different
    // messages from thm.
    WriteHostFile(dir_ / "nested.skn", StoredZip({{"skin/lxtheme.ini", "[skin]\n"}, {"../up.bmp", "BM"}}));
    WriteHostFile(dir_ / "fake.dll", "not a module");
    Ok({"fs", "put", (dir_ / "junk.skn").string(), "\\junk.skn"});
    Ok({"fs", "put", (dir_ / "nested.skn").string(), "\\nested.skn"});
    // The file goes into \Windows under a .dll name so that "exports fake" finds it by its bare
    // module name and fails on its content, not on the lookup as "exports nosuch" does.
    Ok({"fs", "put", (dir_ / "fake.dll").string(), "\\Windows\\fake.dll"});
    const std::string folder = (dir_ / "folder").string();
    const std::string missing = (dir_ / "missing").string();
    // The text in says needs to be only a part of the error output, so a case can leave out
    // wording that it does not test.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"reg", "import", folder}, 1, folder + " is a folder, not a file"},
        {{"reg", "import", missing + ".reg"}, 1, "no host file " + missing + ".reg"},
        {{"reg", "export", "HKLM\\nls", folder}, 1, folder + " is a folder; name a file"},
        {{"reg", "export", "HKLM\\nls", missing + "/out.reg"}, 1, "no host folder " + missing},
        {{"session", folder}, 1, "cannot read " + folder + ": it is a folder, not a script file"},
        {{"session", missing + ".txt"}, 1, "cannot read " + missing + ".txt: no such file"},
        {{"fs", "get", "\\Windows\\notes.exe", missing + "/notes.exe"}, 1, "no host folder " + missing},
        {{"fs", "get", "\\Windows", (dir_ / "w").string()}, 1, "is a folder; fs get copies one file"},
        {{"fs", "put", folder, "\\x"}, 1, folder + " is a folder, not a file"},
        {{"fs", "rm", "\\Windows\\notes.exe"}, 1, "of the device's ROM, which cannot be deleted"},
        {{"fs", "cat", "\\Windows"}, 1, "\\Windows is a folder"},
        {{"fs", "cat", "\\nothing.txt"}, 1, "not found"},
        {{"create", "--force", "--profile", "nosuch"},
         1,
         "unknown profile 'nosuch' (the profiles are ce410, ce420, qvga, qvga-l, square, vga)"},
        {{"demo", "--profile", "nosuch"}, 1, "unknown profile 'nosuch'"},
        {{"demo", "--profile", "vga", "--headless"}, 1, "is of profile qvga, not vga; add --force"},
        {{"thm", "\\junk.skn"},
         1,
         "nothing was extracted from \\junk.skn: the reader cannot open it as a zip archive"},
        {{"thm", "\\nested.skn"},
         1,
         "nothing was extracted from \\nested.skn: the reader skipped every entry: skin/lxtheme.ini (inside "
         "a folder"},
        {{"thm", "\\Windows"}, 1, "\\Windows is a folder of the device, not a package"},
        {{"exports", "nosuch"}, 2, "no module nosuch on the device"},
        {{"exports", "fake"}, 1, "\\Windows\\fake.dll is not a device module"},
        {{"log"}, 1, "no engine logs"},
        {{"completion", "zsh"}, 1, "only bash"},
    };
    // All cases run in order on one image and one host folder, so a refused command that changed
    // something could disturb the cases after it. The checks behind the loop look for such traces.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Result r = Lxdev(c.args);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_TRUE(r.err.starts_with("lxdev: ")) << r.err;
        EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
    }
    // Several cases name a target below this path, which the test never creates, so its existence
    // would mean that a command made the parent folder before failing.
    EXPECT_FALSE(fs::exists(missing)) << "a failed export or get made a host folder";
    EXPECT_TRUE(Contains(Ok({"info"}), "profile   qvga\n")) << "the refused demo replaced the image";
    EXPECT_EQ(Lxdev({"fs", "ls", "\\Windows\\notes.exe"}).code, 0) << "the refused rm deleted a ROM file";
}

TEST_F(LxdevErrors, DashIsStandardInputAndOutputForHostFiles) {
    Ok({"create"});
    // The length is passed because a string built from the bare literal would end at the zero
    // byte, after 17 characters. The zero shows that piped data is carried as bytes and not as
    // text.
    const std::string bytes = std::string("line one\nline two\0with a zero\xff", 29);
    Result put = LxdevWithInput({"fs", "put", "-", "\\My Documents\\piped.bin"}, bytes);
    ASSERT_EQ(put.code, 0) << put.err;
    EXPECT_EQ(Ok({"fs", "get", "\\My Documents\\piped.bin", "-"}), bytes);
    EXPECT_EQ(Ok({"fs", "cat", "\\My Documents\\piped.bin"}), bytes);
    // Standard input names no file for a folder to take.
    Result intoFolder = LxdevWithInput({"fs", "put", "-", "\\My Documents"}, bytes);
    EXPECT_EQ(intoFolder.code, 1);
    EXPECT_TRUE(Contains(intoFolder.err, "is a folder; name the device file")) << intoFolder.err;

    Result imported = LxdevWithInput(
        {"reg", "import", "-"}, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Piped]\r\n\"Name\"=\"from a pipe\"\r\n");
    ASSERT_EQ(imported.code, 0) << imported.err;
    std::string exported = Ok({"reg", "export", "HKCU\\Piped", "-"});
    EXPECT_TRUE(Contains(exported, "\"Name\"=\"from a pipe\"")) << exported;
    // The same text as a file export writes.
    Ok({"reg", "export", "HKCU\\Piped", (dir_ / "piped.reg").string()});
    EXPECT_EQ(exported, lxdevtest::ReadHostFile(dir_ / "piped.reg"));

    Result bad =
        LxdevWithInput({"reg", "import", "-"}, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Piped2]\r\nbroken\r\n");
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(Contains(bad.err, "<stdin>:4: ")) << bad.err;
    EXPECT_EQ(Lxdev({"reg", "query", "HKCU\\Piped2"}).code, 1) << "a refused import changed the registry";

    Result session = LxdevWithInput({"session", "-"}, "# from a pipe\nwait 10\nclipboard\n");
    EXPECT_EQ(session.code, 0) << session.err;
}

TEST_F(LxdevErrors, ExportsListsWhatCallCanCall) {
    Ok({"create"});
    Ok({"fs", "put", LXDEV_TEST_LIB, "\\Windows\\lxdevtest.dll"});
    const std::string listed = Ok({"exports", "lxdevtest"});
    // The whole output is compared, so an export added to the test library has to be added here
    // too, in its alphabetical place.
    EXPECT_EQ(listed, "Add\nFirstUnit\nStrLen\nWeighted8\n");
    // What it lists is callable by that name.
    EXPECT_TRUE(Contains(Ok({"call", "lxdevtest", "Add", "2", "3"}), "result: 5"));
    EXPECT_EQ(Ok({"exports", "\\Windows\\lxdevtest.dll"}), listed);
}

TEST_F(LxdevErrors, PsListsTheBootedDevicesProcessesWithTheirModules) {
    Ok({"create"});
    const std::string out = Ok({"ps"});
    std::istringstream in(out);
    size_t processes = 0, modules = 0;
    for (std::string line; std::getline(in, line);) {
        // A module line is indented by four spaces and starts with a device path; it belongs to
        // the nearest process line above it. A process line starts with a digit and holds a tab,
        // and lines of neither shape are passed over.
        if (line.starts_with("    \\")) {
            ++modules;
            EXPECT_GT(processes, 0u) << "a module line before any process";
        } else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            ++processes;
            EXPECT_NE(line.find('\t'), std::string::npos) << line;
        }
    }
    EXPECT_GT(processes, 0u) << out;
    EXPECT_TRUE(Contains(out, ".exe")) << out;
}

TEST_F(LxdevErrors, LogPrintsTheLatestEngineLogsOrAll) {
    Ok({"create"});
    Lxdev({"fs", "mkdir", "\\Program Files"});  // in the factory image on some profiles
    Ok({"fs", "mkdir", "\\Program Files\\Talvero"});
    Ok({"fs", "mkdir", "\\Program Files\\Talvero\\Lexora"});
    Ok({"fs", "mkdir", "\\Program Files\\Talvero\\Lexora\\Loc"});
    // The Loc folder exists here but is empty, which gives this message; in the bad input cases,
    // where the test makes no such folder, log is expected to exit with 1.
    EXPECT_TRUE(Contains(Ok({"log"}), "no engine logs in \\Program Files\\Talvero\\Lexora\\Loc yet"));
    WriteHostFile(dir_ / "old.txt", "old log\n");
    WriteHostFile(dir_ / "new.txt", "new log\n");
    WriteHostFile(dir_ / "mid.txt", "same run\n");
    // A copy keeps its source's write time: the old log is a day older than the two of the latest run.
    const auto now = fs::file_time_type::clock::now();
    // The times put mid.txt 20 seconds before new.txt, close enough to count as the same run, and
    // old.txt 24 hours before it, outside that run.
    fs::last_write_time(dir_ / "old.txt", now - std::chrono::hours(24));
    fs::last_write_time(dir_ / "mid.txt", now - std::chrono::seconds(20));
    fs::last_write_time(dir_ / "new.txt", now);
    const std::string loc = "\\Program Files\\Talvero\\Lexora\\Loc\\";
    // The files are copied newest, oldest, middle, so output in order of age cannot come from the
    // order of the copies.
    Ok({"fs", "put", (dir_ / "new.txt").string(), loc + "LxLocOn.0405.txt"});
    Ok({"fs", "put", (dir_ / "old.txt").string(), loc + "bstrap.txt"});
    Ok({"fs", "put", (dir_ / "mid.txt").string(), loc + "LxLocOff.0409.txt"});
    // This copy is as new as the newest log, so only its folder can keep it out of the output.
    Ok({"fs", "put", (dir_ / "new.txt").string(), "\\Program Files\\Talvero\\Lexora\\notes.txt"});
    const std::string latest = Ok({"log"});
    EXPECT_TRUE(Contains(latest, "--- " + loc + "LxLocOn.0405.txt (")) << latest;
    EXPECT_TRUE(Contains(latest, "same run\n")) << latest;
    EXPECT_LT(latest.find("same run"), latest.find("new log")) << "oldest first\n" << latest;
    EXPECT_FALSE(Contains(latest, "old log")) << "a day-old log is among the latest:\n" << latest;
    EXPECT_FALSE(Contains(latest, "notes.txt")) << "only the Loc folder holds the engine's logs";
    const std::string all = Ok({"log", "--all"});
    EXPECT_TRUE(Contains(all, "--- " + loc + "bstrap.txt (")) << all;
    // A text that is not found gives npos, the largest size_t, so these comparisons also fail when
    // the log expected first is missing.
    EXPECT_LT(all.find("old log"), all.find("same run")) << all;
    EXPECT_LT(all.find("same run"), all.find("new log")) << all;
}

TEST_F(LxdevErrors, VersionAndBashCompletion) {
    Result version = Lxdev({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.starts_with("lxdev ")) << version.out;
    // The name, its blank and a newline already make 7 characters, so more than 7 means that a
    // version follows.
    EXPECT_GT(version.out.size(), 7u);

    WriteHostFile(dir_ / "completion.bash", Ok({"completion", "bash"}));
    // Completes as bash would: the words so far and the cursor's word.
    auto complete = [&](const std::string& words, int cword) {
        const std::string script = "source '" + (dir_ / "completion.bash").string() + "'; COMP_WORDS=(" +
                                   words + "); COMP_CWORD=" + std::to_string(cword) +
                                   "; _lxdev; echo \"${COMPREPLY[*]}\"";
        const fs::path out = dir_ / "completion.out";
        // The script has quotes of both kinds, so it is read from a file inside double quotes,
        // where bash -c receives it as one argument and the outer shell does not expand it again.
        // The file is written before the command runs.
        const std::string command =
            "bash -c \"$(cat '" + (dir_ / "script").string() + "')\" > '" + out.string() + "'";
        WriteHostFile(dir_ / "script", script);
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::string text = lxdevtest::ReadHostFile(out);
        // The newline that echo adds is removed, so a completion with no offers comes back as an
        // empty string.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    };
    EXPECT_EQ(complete("lxdev fs ''", 2), "put get cat ls rm mkdir attrib");
    EXPECT_EQ(complete("lxdev re", 1), "reg reset");
    EXPECT_EQ(complete("lxdev create --profile q", 3), "qvga qvga-l");
    // The global option and its value must be skipped to find reg at index 3; only then can "e"
    // complete to one of its subcommands.
    EXPECT_EQ(complete("lxdev --device /tmp/d reg e", 4), "export");
    // Every option a command's help shows is offered.
    EXPECT_EQ(complete("lxdev reg export KEY FILE --", 5), "--help --utf16");
    // Each option is looked for by itself, so the order of the offers and further options do not
    // matter here, unlike in the exact comparisons above.
    const std::string demo = complete("lxdev demo --", 2);
    for (const char* option : {"--force", "--headless", "--out", "--package", "--profile"})
        EXPECT_TRUE(Contains(demo, option)) << demo;
}

}  // namespace
