// End-to-end tests of lxdev install, uninstall, packages and demo: the built product package installed
// into fresh device images by the device's own installer, driven the way a person uses lxdev.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_fixture.h"

namespace {

namespace fs = std::filesystem;

using LxdevRun = lxdevtest::LxdevResult;
using lxdevtest::Contains;
using lxdevtest::ReadHostFile;
using lxdevtest::WriteHostFile;

// The package the build made, beside lxdev as lxdev finds it.
fs::path PackageDir() { return lxdevtest::BuildOutput() / "package"; }

// Device paths of the files the built package's _setup.xml installs (the generator writes one folder
// per characteristic with its files below it).
std::vector<std::string> PackageFiles() {
    std::string xml = ReadHostFile(PackageDir() / "_setup.xml");
    std::vector<std::string> files;
    std::regex folder(
        R"re(<characteristic type="([^"]+)" translation="install">\s*<characteristic type="MakeDir"/>)re");
    std::regex file(
        R"re(<characteristic type="([^"]+)" translation="install">\s*<characteristic type="Extract">)re");
    auto folders = std::sregex_iterator(xml.begin(), xml.end(), folder);
    std::vector<std::pair<size_t, std::string>> starts;
    for (auto it = folders; it != std::sregex_iterator(); ++it) starts.emplace_back(it->position(), (*it)[1]);
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), file); it != std::sregex_iterator(); ++it) {
        std::string dir;
        for (const auto& [pos, name] : starts)
            if (pos < size_t(it->position())) dir = name;
        dir = std::regex_replace(dir, std::regex("%InstallDir%"), "\\Program Files\\Talvero\\Lexora");
        dir = std::regex_replace(dir, std::regex("%CE2%"), "\\Windows");
        dir = std::regex_replace(dir, std::regex("%CE4%"), "\\Windows\\StartUp");
        // The install moves the files of the language folders (mui, mui.<device>) and of Help into \Windows.
        if (std::regex_search(dir, std::regex(R"(^\\Program Files\\Talvero\\Lexora\\(mui(\..*)?|Help)$)")))
            continue;
        files.push_back(dir + "\\" + (*it)[1].str());
    }
    return files;
}

// A cabinet written here byte by byte: one folder of stored (uncompressed) files, as small hostile packages
// need no compressor.
std::string StoredCabinet(const std::vector<std::pair<std::string, std::string>>& files) {
    auto le = [](std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char(uint8_t(v >> (8 * i)));
    };
    std::string entries, data, blocks;
    uint32_t offset = 0;
    for (const auto& [name, bytes] : files) {
        le(entries, uint32_t(bytes.size()), 4);
        le(entries, offset, 4);
        le(entries, 0, 2);       // folder
        le(entries, 0x5821, 2);  // date
        le(entries, 0, 2);       // time
        le(entries, 0x20, 2);    // archive
        entries += name + '\0';
        offset += uint32_t(bytes.size());
        data += bytes;
    }
    uint16_t blockCount = 0;
    for (size_t at = 0; at < data.size() || blockCount == 0; at += 32768, ++blockCount) {
        std::string piece = data.substr(at, 32768);
        le(blocks, 0, 4);  // no checksum
        le(blocks, uint32_t(piece.size()), 2);
        le(blocks, uint32_t(piece.size()), 2);
        blocks += piece;
        if (data.empty()) break;
    }
    const uint32_t headerSize = 36, folderSize = 8;
    const uint32_t total = headerSize + folderSize + uint32_t(entries.size() + blocks.size());
    std::string cab = "MSCF";
    le(cab, 0, 4);
    le(cab, total, 4);
    le(cab, 0, 4);
    le(cab, headerSize + folderSize, 4);  // the first file entry
    le(cab, 0, 4);
    cab += char(3), cab += char(1);  // version 1.3
    le(cab, 1, 2);                   // folders
    le(cab, uint32_t(files.size()), 2);
    le(cab, 0, 2);                                                   // flags
    le(cab, 0, 2);                                                   // set id
    le(cab, 0, 2);                                                   // cabinet index
    le(cab, headerSize + folderSize + uint32_t(entries.size()), 4);  // the folder's first block
    le(cab, blockCount, 2);
    le(cab, 0, 2);  // stored
    return cab + entries + blocks;
}

// A package that puts one file at a device folder, e.g. "%CE2%".
std::string OneFilePackage(const std::string& folder, const std::string& name) {
    const std::string xml =
        "<wap-provisioningdoc><characteristic type=\"Install\"><parm name=\"AppName\" value=\"Hostile\"/>"
        "<parm name=\"InstallDir\" value=\"%CE1%\\Hostile\"/></characteristic>"
        "<characteristic type=\"FileOperation\"><characteristic type=\"" +
        folder + "\"><characteristic type=\"" + name +
        "\"><characteristic type=\"Extract\"><parm name=\"Source\" value=\"001_payload\"/>"
        "</characteristic></characteristic></characteristic></characteristic></wap-provisioningdoc>";
    return StoredCabinet({{"_setup.xml", xml}, {"001_payload", "not the installer"}});
}

class InstallTest : public lxdevtest::LxdevFixture {
  protected:
    void SetUp() override {
        LxdevFixture::SetUp();
        ASSERT_TRUE(fs::exists(PackageDir() / "Lexora.cab"))
            << "the package is built by the lxpackage target";
    }
};

TEST_F(InstallTest, TheBuiltPackageLandsWhereItsSetupXmlSaysAndComesOffAgain) {
    Ok({"create"});
    // A package file that the factory image also has in ROM is shadowed by the install, and shows again
    // after the removal.
    std::set<std::string> inRom;
    for (const std::string& file : PackageFiles())
        if (DeviceHas(file)) inRom.insert(file);
    std::string out = Ok({"install"});
    EXPECT_TRUE(Contains(out, "exit code: 0")) << out;

    for (const std::string& file : PackageFiles()) EXPECT_TRUE(DeviceHas(file)) << file;
    EXPECT_TRUE(DeviceHas("\\Program Files\\Talvero\\Lexora"));
    EXPECT_TRUE(Contains(Ok({"reg", "query", "HKCU\\SOFTWARE\\Talvero\\Lexora"}),
                    R"(@="\\Program Files\\Talvero\\Lexora")"));
    EXPECT_TRUE(Contains(Ok({"packages"}), "Talvero Lexora\t\\Program Files\\Talvero\\Lexora"));
    EXPECT_FALSE(DeviceHas("\\Temp\\Lexora.cab")) << "the installer deletes its copy of the package";

    // The setup library keeps the applet loaded in the installer, so the applet goes at the next start.
    out = Ok({"uninstall", "Talvero", "Lexora"});
    EXPECT_TRUE(Contains(out, "exit code: 0")) << out;
    EXPECT_TRUE(Contains(out, "deleted at the next start: \\Windows\\lxcpl.cpl")) << out;
    Ok({"reset"});
    for (const std::string& file : PackageFiles()) EXPECT_EQ(DeviceHas(file), inRom.count(file) == 1) << file;
    EXPECT_FALSE(DeviceHas("\\Program Files\\Talvero\\Lexora"));
    EXPECT_TRUE(Contains(Ok({"packages"}), "no packages installed"));
    EXPECT_TRUE(DeviceHas("\\Windows\\wceload.exe"));
}

// The full-screen keyboard's part of the package: its module and the theme reader beside the host, the skins
// the applet lists, the skin copy the keyboard loads, and the layouts with the active ones.
TEST_F(InstallTest, TheKeyboardsFilesSkinsAndLayoutsAreInstalled) {
    Ok({"create"});
    Ok({"install"});
    const std::string dir = "\\Program Files\\Talvero\\Lexora";
    const std::vector<std::string> files = PackageFiles();
    auto inPackage = [&](const std::string& file) {
        return std::find(files.begin(), files.end(), file) != files.end();
    };

    // The module is guarded: it is in the package only once its folder builds it.
    std::vector<std::string> expected = {"\\Windows\\lxfkbdth.lxt", dir + "\\LXFull\\lxthm.dll"};
    if (inPackage(dir + "\\LXFull\\lxkfull.dll")) expected.push_back(dir + "\\LXFull\\lxkfull.dll");
    for (const char* look : {"black", "silver", "ocean"})
        for (const char* dpi : {"96", "192"})
            expected.push_back(dir + "\\LXFull\\themes\\lxfkbdm" + look + dpi + ".lxt");
    for (const std::string& file : expected) {
        EXPECT_TRUE(inPackage(file)) << file;
        EXPECT_TRUE(DeviceHas(file)) << file;
    }

    // The keyboard's skin copy is the black skin's 96 variant (its icon cells fit the keys of every screen),
    // and the device's own reader opens it.
    Ok({"fs", "get", "\\Windows\\lxfkbdth.lxt", (dir_ / "current.lxt").string()});
    Ok({"fs", "get", dir + "\\LXFull\\themes\\lxfkbdmblack96.lxt", (dir_ / "black96.lxt").string()});
    EXPECT_EQ(ReadHostFile(dir_ / "current.lxt"), ReadHostFile(dir_ / "black96.lxt"));
    const std::string thm = Ok({"thm", "\\Windows\\lxfkbdth.lxt"});
    EXPECT_TRUE(Contains(thm, "[Head] Name=Black")) << thm;
    EXPECT_TRUE(Contains(thm, "[Standard] symp=symp.png")) << thm;
    EXPECT_TRUE(Contains(thm, "cleanup: folder removed")) << thm;

    // Every layout file of the package is registered under the identifier it carries, by its file name.
    const std::string layouts = "HKCU\\SOFTWARE\\Talvero\\Lexora\\Layouts";
    std::set<std::string> ppks, fnames, ids;
    for (const std::string& file : files)
        if (file.size() > dir.size() + 5 && file.compare(0, dir.size() + 1, dir + "\\") == 0 &&
            file.find('\\', dir.size() + 1) == std::string::npos && file.ends_with(".ppk"))
            ppks.insert(file.substr(dir.size() + 1));
    EXPECT_GE(ppks.size(), 3u);
    const std::string listing = Ok({"reg", "query", layouts});
    const std::regex sub(R"re(\[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Layouts\\([^\]]+)\])re");
    for (auto it = std::sregex_iterator(listing.begin(), listing.end(), sub); it != std::sregex_iterator();
         ++it) {
        const std::string id = (*it)[1];
        ids.insert(id);
        std::smatch m;
        const std::string fname = Ok({"reg", "query", layouts + "\\" + id, "FName"});
        ASSERT_TRUE(std::regex_match(fname, m, std::regex(R"re("FName"="([^"]+)"\n)re"))) << fname;
        fnames.insert(m[1]);
        const std::string text = Ok({"reg", "query", layouts + "\\" + id, "Text"});
        EXPECT_TRUE(std::regex_match(text, std::regex(R"re("Text"="[^"]{2,}"\n)re"))) << text;
    }
    EXPECT_EQ(fnames, ppks);
    EXPECT_EQ(Ok({"reg", "query", layouts + "\\English", "FName"}), "\"FName\"=\"English.ppk\"\n");
    EXPECT_EQ(Ok({"reg", "query", layouts + "\\English", "Text"}), "\"Text\"=\"En English (US)\"\n");
    EXPECT_EQ(Ok({"reg", "query", layouts + "\\Czech", "Text"}), "\"Text\"=\"Cs Czech (QWERTZ)\"\n");

    // English, Czech and German are active, English in use; each names a registered layout.
    const std::string active = "HKCU\\SOFTWARE\\Talvero\\Lexora\\Active";
    const std::pair<const char*, const char*> slots[] = {{"1", "English"}, {"2", "Czech"}, {"3", "German"}};
    for (const auto& [slot, id] : slots) {
        EXPECT_EQ(Ok({"reg", "query", active, slot}), "\"" + std::string(slot) + "\"=\"" + id + "\"\n");
        EXPECT_TRUE(ids.count(id)) << id;
    }
    EXPECT_NE(Lxdev({"reg", "query", active, "4"}).code, 0);
    EXPECT_EQ(Ok({"reg", "query", active, "Active"}), "\"Active\"=dword:00000001\n");
}

// The full-screen keyboard's key click is in every profile's ROM, also where the system sounds are not: a
// short 16-bit mono PCM sound, small enough for the applet's sound list (below 20000 bytes).
TEST_F(InstallTest, EveryProfileCarriesTheKeyClick) {
    for (const char* profile : {"ce410", "ce420", "qvga", "qvga-l", "square", "vga"}) {
        SCOPED_TRACE(profile);
        Ok({"create", "--force", "--profile", profile});
        const fs::path host = dir_ / (std::string(profile) + ".wav");
        Ok({"fs", "get", "\\Windows\\hwandsw.wav", host.string()});
        const std::string wav = ReadHostFile(host);
        ASSERT_GT(wav.size(), 44u);
        ASSERT_LT(wav.size(), 20000u);
        auto le = [&](size_t at, int bytes) {
            uint32_t v = 0;
            for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(wav[at + size_t(i)]);
            return v;
        };
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le(20, 2), 1u) << "PCM";
        EXPECT_EQ(le(22, 2), 1u) << "mono";
        EXPECT_EQ(le(34, 2), 16u) << "bits per sample";
        EXPECT_EQ(wav.substr(36, 4), "data");
        const uint32_t rate = le(24, 4), bytes = le(40, 4);
        ASSERT_EQ(size_t(bytes) + 44, wav.size());
        // A click, not a beep: at most 40 ms, loud at its start and faded out at its end.
        EXPECT_LE(bytes / 2 * 1000 / rate, 40u);
        auto peak = [&](uint32_t from, uint32_t to) {
            int top = 0;
            for (uint32_t i = from; i < to; ++i)
                top = std::max(top, std::abs(int(int16_t(le(44 + 2 * i, 2)))));
            return top;
        };
        const uint32_t n = bytes / 2;
        EXPECT_GT(peak(0, n / 4), 6000);
        EXPECT_LT(peak(n - n / 8, n), 600);
    }
}

TEST_F(InstallTest, ADamagedPackageOrAnUnknownNameFailsAndChangesNothing) {
    Ok({"create"});
    std::string cab = ReadHostFile(PackageDir() / "Lexora.cab");
    WriteHostFile(dir_ / "broken.cab", cab.substr(0, cab.size() / 2));
    LxdevRun r = Lxdev({"install", (dir_ / "broken.cab").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.out, "exit code: 3")) << r.out;
    EXPECT_TRUE(Contains(r.err, "lxdev: the installer failed: the package is damaged")) << r.err;
    EXPECT_FALSE(DeviceHas("\\Program Files\\Talvero"));
    EXPECT_TRUE(Contains(Ok({"packages"}), "no packages installed"));
    EXPECT_FALSE(DeviceHas("\\Temp\\broken.cab")) << "the copy of a refused package is removed";
    EXPECT_FALSE(fs::exists(image_ / "ram" / "Temp")) << "\\Temp stays the factory's folder";

    r = Lxdev({"uninstall", "Nothing Here"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.out, "exit code: 9")) << r.out;
    r = Lxdev({"install", (dir_ / "missing.cab").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "no package at")) << r.err;
}

// The whole life cycle: the install through the setup library with the restart answered Yes, the device in
// Czech, the keyboard, German chosen on the General page with its reset, and the removal with one reset that
// leaves every file of the device as it was before the install.
TEST_F(InstallTest, DemoInstallsLocalizesTypesSwitchesAndRemovesWithAReport) {
    // No image yet: the demo makes one.
    std::string out = Ok({"demo", "--headless", "--out", (dir_ / "report").string()});
    std::string report = ReadHostFile(dir_ / "report" / "report.txt");
    EXPECT_TRUE(Contains(out, report.substr(0, 40))) << "the report is printed too";
    EXPECT_TRUE(Contains(report, "device: created " + image_.string())) << report;
    EXPECT_TRUE(Contains(report, "exit code 0 (done)")) << report;
    EXPECT_TRUE(
        Contains(report, "restart: the setup library asked to restart, answered Yes: the device restarted"))
        << report;
    EXPECT_TRUE(Contains(report, R"(@="\\Program Files\\Talvero\\Lexora")")) << report;
    for (const std::string& file : PackageFiles())
        EXPECT_TRUE(Contains(report, "added   " + file) || Contains(report, "shadows " + file))
            << file << "\n" << report;

    // Czech after the install's restart, German after the General page's; the locale services follow.
    const std::string czech = report.substr(0, report.find("language: German chosen"));
    EXPECT_TRUE(Contains(czech, "CurLang = 0x0405")) << czech;
    EXPECT_TRUE(Contains(czech, "fnLcid 1029 -> OK")) << czech;
    EXPECT_TRUE(Contains(czech, "user locale 0x0405: \"Czech")) << czech;
    EXPECT_TRUE(Contains(czech, "long date \"pond\u011bl\u00ed 5. ledna 2026\"")) << czech;
    EXPECT_TRUE(Contains(report, "the reset answered Yes: CurLang 0x0405 -> 0x0407")) << report;
    EXPECT_TRUE(Contains(report, "user locale 0x0407: \"German")) << report;

    // The keyboard scene: the loader opens the full-screen keyboard over the note, the pen types in two
    // layouts with a dead key, and Send puts the text into the note.
    EXPECT_TRUE(Contains(
        report, "note after the keyboard's Send: \"Lexora says hello. Pen typed, l\u00e9to \u010daj\""))
        << report;
    EXPECT_TRUE(Contains(report, "keyboard typed: yes")) << report;
    EXPECT_TRUE(Contains(ReadHostFile(dir_ / "report" / "keyboard-session.txt"), "LXFullLoader.exe"))
        << "the scene's script";

    // The removal on the running device and one start leave no file of the product and no file of the
    // device changed; nothing is left for a later start.
    EXPECT_TRUE(Contains(report, "removal: exit code ")) << report;
    EXPECT_TRUE(Contains(report, "files that differ from the device before the install:\n  (none)\n"))
        << report;
    EXPECT_FALSE(Contains(report, "still listed for deletion")) << report;
    EXPECT_TRUE(Contains(Ok({"packages"}), "no packages installed"));
    EXPECT_FALSE(DeviceHas("\\Program Files\\Talvero"));
    EXPECT_TRUE(Contains(report, "window: none")) << report;

    // The screens a person would have seen, as PNG files of the device's size.
    const char* shots[] = {"1-today.png",
                           "1-settings.png",
                           "2-notes.png",
                           "3-input-panel.png",
                           "4-keyboard.png",
                           "5-keyboard-typed.png",
                           "6-note-with-keyboard-text.png",
                           "7-general-german.png",
                           "8-today-german.png",
                           "9-after-removal.png"};
    for (const char* shot : shots) {
        EXPECT_EQ(lxdevtest::PngSize(ReadHostFile(dir_ / "report" / shot)), std::make_pair(240u, 320u))
            << shot;
    }

    // The same report as one page with the pictures in it; a browser shows every picture and each stage.
    std::string html = ReadHostFile(dir_ / "report" / "index.html");
    const char* stages[] = {"device: created",
                            "install: ",
                            "restart: the setup library",
                            "screenshots in Czech",
                            "note after the keyboard's Send",
                            "language: German chosen",
                            "removal: exit code",
                            "files that differ from the device before the install",
                            "window: none"};
    size_t pictures = 0;
    for (size_t at = 0; (at = html.find("src=\"data:image/png;base64,", at)) != std::string::npos; ++at) ++pictures;
    EXPECT_EQ(pictures, std::size(shots));
    const char* chromium = "/usr/bin/chromium";
    if (!fs::exists(chromium)) {
        ADD_FAILURE() << "no " << chromium << " to open the page with (scripts/setup installs it)";
    } else {
        std::string command = std::string(chromium) +
                              " --headless=new --no-sandbox --disable-gpu --virtual-time-budget=3000"
                              " --user-data-dir=" + (dir_ / "browser").string() + " --dump-dom file://" +
                              (dir_ / "report" / "index.html").string() + " 2>/dev/null";
        std::string dom;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buf[4096];
            for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) dom.append(buf, n);
            pclose(p);
        }
        EXPECT_TRUE(Contains(dom, "data-pictures=\"10/10\"")) << dom.substr(0, 2000);
        for (const char* stage : stages) EXPECT_TRUE(Contains(dom, stage)) << stage;
    }

    // A second run works on the device it made; with --keep the product stays, and a third run installs
    // over the running product, replacing what it holds.
    for (const char* run : {"again", "kept"}) {
        SCOPED_TRACE(run);
        std::vector<std::string> args = {"demo", "--headless", "--out", (dir_ / run).string()};
        if (std::string(run) == "kept") args.push_back("--keep");
        Ok(args);
        std::string again = ReadHostFile(dir_ / run / "report.txt");
        EXPECT_TRUE(Contains(again, "(existing image)"));
        EXPECT_TRUE(Contains(again, "keyboard typed: yes")) << again;
    }
    EXPECT_TRUE(Contains(Ok({"packages"}), "Talvero Lexora"));
    LxdevRun r = Lxdev({"demo", "--headless", "--out", (dir_ / "over").string()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, "replaced modules in use: \\Windows\\")) << r.err;
    std::string over = ReadHostFile(dir_ / "over" / "report.txt");
    EXPECT_TRUE(Contains(over, "exit code 0 (done)")) << over;
    EXPECT_TRUE(Contains(over, "files that differ from the device before the install:")) << over;
    EXPECT_TRUE(Contains(Ok({"packages"}), "no packages installed"));
}

TEST_F(InstallTest, APackageThatWouldReplaceTheInstallerIsRefusedNamingTheFileAndLeavesTempAsItWas) {
    Ok({"create"});
    ASSERT_FALSE(fs::exists(image_ / "ram" / "Temp")) << "the factory's \\Temp is in ROM only";
    WriteHostFile(dir_ / "note.txt", "mine");
    struct Case {
        const char* what;
        bool userFileInTemp;
    };
    for (const Case& c :
         {Case{"\\Temp as the factory made it", false}, Case{"\\Temp holding a user's file", true}}) {
        SCOPED_TRACE(c.what);
        if (c.userFileInTemp) Ok({"fs", "put", (dir_ / "note.txt").string(), "\\Temp\\note.txt"});
        WriteHostFile(dir_ / "evil.cab", OneFilePackage("%CE2%", "wceload.exe"));
        LxdevRun r = Lxdev({"install", (dir_ / "evil.cab").string()});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(Contains(r.out, "exit code: 5")) << r.out;
        EXPECT_TRUE(Contains(r.err, "modules of the device's ROM: \\Windows\\wceload.exe")) << r.err;
        EXPECT_TRUE(Contains(r.err, "lxdev: the installer failed: ")) << r.err;
        EXPECT_FALSE(DeviceHas("\\Temp\\evil.cab"));
        EXPECT_EQ(fs::exists(image_ / "ram" / "Temp"), c.userFileInTemp);
        EXPECT_EQ(DeviceHas("\\Temp\\note.txt"), c.userFileInTemp);
        EXPECT_FALSE(DeviceHas("\\Program Files\\Hostile"));
    }
    // The installer is still the factory's, so it still installs and removes.
    WriteHostFile(dir_ / "fine.cab", OneFilePackage("%InstallDir%", "wceload.exe"));
    EXPECT_TRUE(Contains(Ok({"install", (dir_ / "fine.cab").string()}), "exit code: 0"));
    EXPECT_TRUE(DeviceHas("\\Program Files\\Hostile\\wceload.exe"));
    EXPECT_TRUE(Contains(Ok({"uninstall", "Hostile"}), "exit code: 0"));
}

}  // namespace
