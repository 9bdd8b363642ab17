// The CAB installer on a device: cabinets made with gcab, installed and removed by wceload.exe running
// in a device process, with a setup library that logs its calls.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "cabinet.h"
#include "device_fixture.h"
#include "installer.h"
#include "kernel/kernel.h"
#include "kernel/modules.h"
#include "kernel/registry.h"
#include "kernel/scheduler.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "plan.h"
#include "setup_doc.h"
#include "setup_hook.h"
#include "shell/msgbox.h"

namespace {

namespace fs = std::filesystem;
using lx::test::DeviceTest;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, the same as an empty file, so a caller that must tell the two apart checks first, as the
// fixture's Read does.
std::string ReadHost(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A document in the platform's shape: Install parameters, then the given sections.
std::string Doc(const std::string& sections, const std::string& setupDll = "",
                const std::string& installDir = "%CE1%\\Test\\App") {
    // Values are pasted in without XML escaping, so callers pass text that is already fit for an
    // attribute. The declaration and its line break are exactly 39 characters long, and
    // ABadDocumentIsRefusedWhole relies on that when it cuts them off with substr(39) to put a
    // DOCTYPE first. Changing this line means changing that number.
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<wap-provisioningdoc>\n"
        "<characteristic type=\"Install\">\n"
        "  <parm name=\"InstallPhase\" value=\"install\"/>\n"
        "  <parm name=\"AppName\" value=\"Test App\"/>\n"
        "  <parm name=\"InstallDir\" value=\"" +
        installDir + "\" translation=\"install\"/>\n";
    // Without a library the parameter is left out altogether instead of being written empty, so
    // such packages take the path of a document that names no setup library.
    if (!setupDll.empty()) doc += "  <parm name=\"SetupDLL\" value=\"" + setupDll + "\"/>\n";
    return doc + "</characteristic>\n" + sections + "</wap-provisioningdoc>\n";
}

// The map goes from destination name to cabinet name. Being a map, it writes the files sorted by
// destination name whatever order the caller lists them in, upper case before lower case, and the
// order expected in the plan test at the end depends on this.
std::string Folder(const std::string& type, const std::map<std::string, std::string>& files) {
    std::string s = "  <characteristic type=\"" + type +
                    "\" translation=\"install\">\n"
                    "    <characteristic type=\"MakeDir\"/>\n";
    for (const auto& [name, source] : files)
        s += "    <characteristic type=\"" + name +
             "\" translation=\"install\"><characteristic type=\"Extract\">"
             "<parm name=\"Source\" value=\"" +
             source + "\"/></characteristic></characteristic>\n";
    return s + "  </characteristic>\n";
}

// Each call makes a FileOperation section of its own. A document may hold several: the plan test
// joins kStandardFiles with a second section and expects the files of both.
std::string Files(const std::string& folders) {
    return "<characteristic type=\"FileOperation\">\n" + folders + "</characteristic>\n";
}

// The package most tests install: files in the install folder, a subfolder and \Windows, and registry
// values of every datatype.
const std::string kRegistry =
    "<characteristic type=\"Registry\">\n"
    "  <characteristic type=\"HKCU\\SOFTWARE\\Test\\App\">\n"
    "    <parm name=\"\" value=\"%InstallDir%\" datatype=\"string\"/>\n"
    "    <parm name=\"Count\" value=\"0x2A\" datatype=\"integer\"/>\n"
    "    <parm name=\"Blob\" value=\"01,ff\" datatype=\"binary\"/>\n"
    "  </characteristic>\n"
    "  <characteristic type=\"HKLM\\SOFTWARE\\Test\">\n"
    "    <parm name=\"Mode\" value=\"3\" datatype=\"integer\"/>\n"
    "  </characteristic>\n"
    "</characteristic>\n";
// The folder order matters. \Windows\wltool.dll comes last, so the tests that make this file
// read-only get a copy failure after the install folder has already been filled, which gives the
// installer something to undo.
const std::string kStandardFiles = Files(Folder("%InstallDir%", {{"readme.txt", "001_readme.txt"}}) +
                                         Folder("%InstallDir%\\Loc", {{"base.0405", "002_base.0405"}}) +
                                         Folder("%CE2%", {{"wltool.dll", "003_wltool.dll"}}));
// The keys must match the Source names in kStandardFiles, because a source the cabinet lacks gets
// the package refused. The three contents differ, so a file that lands under the wrong name shows
// up when it is read back.
const std::map<std::string, std::string> kStandardPayload = {
    {"001_readme.txt", "read me\n"}, {"002_base.0405", "czech script"}, {"003_wltool.dll", "not a module"}};

// Runs the real installer against a booted device and looks at what it leaves behind. A test
// composes a document with Doc, Folder and Files, packs it with MakeCab, starts the installer with
// Run, then checks files, registry and the setup library's log through the helpers. The setup
// library reads its orders from HKLM\Test\Setup while it runs, so SetString and SetNumber have to
// come before the Run they are meant to steer.
class WceloadTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The last argument places the installer among the ROM files.
        // AFileThatWouldReplaceAModuleOfTheRomIsRefusedAndNamed depends on it: it expects
        // FILE_ATTRIBUTE_INROM on this path and has packages try to replace it.
        Install("wceload.exe", u"\\Windows\\wceload.exe", true);
        Dev().Boot({.drivers = false, .startup = false});
        // These defaults let an install go through and make each log line tell its moment. The
        // probe is the readme of the standard package, so payload=0 or 1 shows whether the copy
        // has happened. App has to equal the AppName that Doc writes, since the library looks for
        // the record under Software\Apps with that name.
        SetNumber(u"InitResult", 0);
        SetString(u"Probe", u"\\Program Files\\Test\\App\\readme.txt");
        SetString(u"App", u"Test App");
    }

    // Stores the text as REG_SZ, the one type the library's Setting accepts. An ASSERT in a void
    // helper leaves just the helper, so the test itself goes on after a failed write.
    void SetString(const std::u16string& name, const std::u16string& value) {
        std::vector<uint8_t> bytes;
        // Registry strings are UTF-16 with the low byte first: the letter A, 0x0041, becomes 41
        // 00. The two zero bytes after the loop are the terminator.
        for (char16_t c : value) bytes.push_back(uint8_t(c)), bytes.push_back(uint8_t(c >> 8));
        bytes.push_back(0), bytes.push_back(0);
        ASSERT_EQ(Dev().Reg().SetValue(lx::RegRoot::LocalMachine, u"Test\\Setup", name, REG_SZ, bytes),
                  ERROR_SUCCESS);
    }
    // Writes the four bytes low byte first, as the library's Number reads them straight into a
    // DWORD: 1 becomes 01 00 00 00. A number that was not set reads as 0 there, so ExitResult and
    // Reset need no default in SetUp.
    void SetNumber(const std::u16string& name, DWORD value) {
        std::vector<uint8_t> bytes(4);
        for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (8 * i));
        ASSERT_EQ(Dev().Reg().SetValue(lx::RegRoot::LocalMachine, u"Test\\Setup", name, REG_DWORD, bytes),
                  ERROR_SUCCESS);
    }

    // Makes a cabinet with gcab from _setup.xml and the payload (cabinet name -> bytes), copies it into
    // the device at devicePath, and returns the host file.
    fs::path MakeCab(const std::string& xml, std::map<std::string, std::string> payload, bool withSetup,
                     const std::u16string& devicePath = u"\\Temp\\test.cab") {
        // Every call gets a folder of its own through the counter. A test may build several
        // cabinets, and copy_file below would fail on a library already lying there from an
        // earlier call.
        fs::path dir = temp_.Path() / ("cab" + std::to_string(cabs_++));
        fs::create_directories(dir);
        // The payload is taken by value, so the document is added to a copy and the caller's map,
        // often the shared kStandardPayload, stays as it was.
        payload["_setup.xml"] = xml;
        // The cabinet is compressed (-z) and its entries carry bare file names without the host
        // folders (-n); the bare names are what the Source parameters refer to. Paths are put in
        // single quotes for the shell, so names holding a single quote cannot be used here.
        std::string cmd = std::string(LX_GCAB) + " -c -z -n '" + (dir / "out.cab").string() + "'";
        // The map hands the files over sorted by name, which fixes their order in the cabinet:
        // 001, 002, 003 and then _setup.xml, with the setup library added last.
        // FilesNamedInAnotherOrderThanTheCabinetsComeOutWhole builds on this order.
        for (const auto& [name, bytes] : payload) {
            // The stream is a temporary that is closed at the end of this statement, so the
            // contents are on disk before gcab runs.
            std::ofstream(dir / name, std::ios::binary) << bytes;
            cmd += " '" + (dir / name).string() + "'";
        }
        if (withSetup) {
            // The name given here is the one a document must use as SetupDLL to have this library
            // called.
            fs::copy_file(WCELOAD_TEST_SETUP, dir / "000_wltest.dll");
            cmd += " '" + (dir / "000_wltest.dll").string() + "'";
        }
        // EXPECT is used because ASSERT can only return from a void function. The command is
        // printed on failure so that it can be repeated by hand.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        PutHost(dir / "out.cab", devicePath);
        return dir / "out.cab";
    }
    // Copies a host file into the device as a RAM file, making the folders on the way.
    void PutHost(const fs::path& host, const std::u16string& devicePath,
                 std::optional<DWORD> attributes = {}) {
        // The search starts at 1 to step over the leading backslash, then makes one folder for
        // each further one: \My Documents\a\x.cab makes \My Documents and \My Documents\a. The
        // result is dropped because the folder may well be there already.
        for (size_t pos = devicePath.find(u'\\', 1); pos != std::u16string::npos;
             pos = devicePath.find(u'\\', pos + 1))
            (void)Dev().Files().CreateFolder(devicePath.substr(0, pos));
        auto r = Dev().Files().PutFile(host, devicePath, false, attributes);
        EXPECT_TRUE(r.Ok()) << r.Error();
    }

    // Starts the installer and waits for it to end, returning its exit code. Tests that need the
    // run's status, or that must answer a message box halfway, call Start and Wait themselves.
    DWORD Run(const std::u16string& cmdLine) {
        auto process = Dev().Start(u"\\Windows\\wceload.exe", cmdLine);
        return Dev().Wait(process);
    }

    bool Exists(const std::u16string& path) { return Dev().Files().Stat(path).Ok(); }
    std::string Read(const std::u16string& path) {
        // All reads share this one host file. It is removed first so that bytes of an earlier read
        // cannot be taken for the present one.
        fs::path host = temp_.Path() / "read.bin";
        std::error_code ec;
        fs::remove(host, ec);
        // The marker keeps a missing file apart from an empty one. SetupLog uses it too: a log
        // that reads as <missing> proves that the setup library was not called.
        if (!Dev().Files().GetFile(path, host).Ok()) return "<missing>";
        return ReadHost(host);
    }
    std::string SetupLog() { return Read(u"\\Temp\\wltest.log"); }
    bool KeyExists(lx::RegRoot root, const std::u16string& path) { return Dev().Reg().KeyExists(root, path); }
    std::optional<std::vector<uint8_t>> Value(lx::RegRoot root, const std::u16string& path,
                                              const std::u16string& name) {
        auto v = Dev().Reg().QueryValue(root, path, name);
        // A missing value gives nullopt, while a value that is there but empty gives an empty
        // vector. EXPECT_FALSE on the result therefore tests for absence, not for emptiness.
        if (!v.Ok()) return std::nullopt;
        return v->data;
    }
    // Nothing of the standard package is on the device.
    void ExpectNothingInstalled() {
        // Looks at every place the standard package writes to. Under HKLM\SOFTWARE\Test just the
        // value Mode is checked, not the key, because the removal test puts a value of its own
        // there that has to survive. \Program Files is left out for the same reason.
        EXPECT_FALSE(Exists(u"\\Program Files\\Test")) << "install folder left";
        EXPECT_FALSE(Exists(u"\\Windows\\wltool.dll"));
        EXPECT_FALSE(KeyExists(lx::RegRoot::CurrentUser, u"SOFTWARE\\Test"));
        EXPECT_FALSE(Value(lx::RegRoot::LocalMachine, u"SOFTWARE\\Test", u"Mode"));
        EXPECT_FALSE(KeyExists(lx::RegRoot::LocalMachine, u"Software\\Apps\\Test App"));
        EXPECT_FALSE(Exists(u"\\Windows\\AppMgr\\Test App.dll"));
        auto temp = Dev().Files().List(u"\\Temp");
        // The listing fails when \Temp does not exist, and then there is no staging folder to find
        // either.
        if (temp.Ok()) {
            for (const auto& e : *temp)
                EXPECT_FALSE(e.name.starts_with(u"wceload.")) << "staging folder left";
        }
    }

    // Starts a program that loads the module and keeps it while it waits for ever; returns the process.
    std::shared_ptr<lx::Process> HoldModule(const std::u16string& path) {
        std::shared_ptr<lx::Process> holder;
        Dev().Sched().WithDevice([&] {
            // The path is captured by value because the body runs as a process of its own, not
            // within this call. If the module cannot be loaded the process ends with 1, which a
            // test can see from its ended flag.
            holder = Dev().Kern().StartProcess(u"holder.exe", u"", u"", [path]() -> DWORD {
                if (!LoadLibraryW(path.c_str())) return 1;
                // Nobody signals this event, so the process stays in its wait and goes on holding
                // the module. The run until idle that follows lets it get that far before the
                // caller starts an installer.
                HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
                WaitForSingleObject(never, INFINITE);
                return 0;
            });
        });
        (void)Dev().RunUntilIdle();
        return holder;
    }
    // Reads the list as strings that each end in a zero unit, one after another. A missing value
    // gives an empty list, which is how a test sees that the deletions were carried out.
    std::vector<std::u16string> PendingDeletes() {
        std::vector<std::u16string> out;
        auto v = Value(lx::RegRoot::LocalMachine, u"System", u"PendingDeletes");
        if (!v) return out;
        std::u16string item;
        // Takes two bytes at a time, low byte first, and leaves an odd last byte alone. A zero
        // unit closes the string gathered so far; a second zero in a row, as at the end of the
        // list, adds nothing because the string is empty by then.
        for (size_t i = 0; i + 1 < v->size(); i += 2) {
            char16_t c = char16_t((*v)[i] | (*v)[i + 1] << 8);
            if (c) {
                item += c;
            } else if (!item.empty()) {
                out.push_back(std::move(item));
                // A string that was moved from holds unspecified text, so it is cleared before the
                // next item is gathered in it.
                item.clear();
            }
        }
        return out;
    }

    // Numbers the host folders of MakeCab and of the theme test, which keeps them apart within one
    // test.
    int cabs_ = 0;
};

// The bytes a registry string is expected to have, terminator included: A gives 41 00 00 00.
// Comparing whole byte vectors also catches a terminator that is missing or doubled.
std::vector<uint8_t> Utf16Z(std::u16string_view s) {
    std::vector<uint8_t> b;
    for (char16_t c : s) b.push_back(uint8_t(c)), b.push_back(uint8_t(c >> 8));
    b.push_back(0), b.push_back(0);
    return b;
}

// Covers the whole way of an ordinary install. The package path is quoted here, while other tests
// pass it bare, so both forms are tried against the installer itself.
TEST_F(WceloadTest, InstallsEveryFileWhereSetupXmlSaysAndCallsTheSetupLibraryAroundTheCopy) {
    MakeCab(Doc(kStandardFiles + kRegistry, "000_wltest.dll"), kStandardPayload, true);
    ASSERT_EQ(Run(u"/noui \"\\Temp\\test.cab\""), DWORD(WCELOAD_OK));

    EXPECT_EQ(Read(u"\\Program Files\\Test\\App\\readme.txt"), "read me\n");
    EXPECT_EQ(Read(u"\\Program Files\\Test\\App\\Loc\\base.0405"), "czech script");
    EXPECT_EQ(Read(u"\\Windows\\wltool.dll"), "not a module");
    EXPECT_EQ(Value(lx::RegRoot::CurrentUser, u"SOFTWARE\\Test\\App", u""),
              Utf16Z(u"\\Program Files\\Test\\App"));
    // The document gives Count as 0x2A, so an integer may be written in hexadecimal: 0x2A is 42,
    // stored low byte first. Blob is a list of hexadecimal bytes, with 01,ff becoming 1 and 255.
    EXPECT_EQ(Value(lx::RegRoot::CurrentUser, u"SOFTWARE\\Test\\App", u"Count"),
              (std::vector<uint8_t>{42, 0, 0, 0}));
    EXPECT_EQ(Value(lx::RegRoot::CurrentUser, u"SOFTWARE\\Test\\App", u"Blob"),
              (std::vector<uint8_t>{1, 0xff}));
    EXPECT_EQ(Value(lx::RegRoot::LocalMachine, u"SOFTWARE\\Test", u"Mode"),
              (std::vector<uint8_t>{3, 0, 0, 0}));
    // Install_Init sees nothing copied yet; Install_Exit sees the files and the record already written.
    EXPECT_EQ(SetupLog(),
              "Install_Init first=1 previous=0 dir=\\Program Files\\Test\\App payload=0 record=0\n"
              "Install_Exit dir=\\Program Files\\Test\\App failed=0 payload=1 record=1\n");
    // The setup library is kept under the AppName, not under its cabinet name, because a later
    // removal has to call it when the cabinet may be gone.
    EXPECT_TRUE(Exists(u"\\Windows\\AppMgr\\Test App.dll"));
    EXPECT_FALSE(Exists(u"\\Temp\\test.cab")) << "the package is deleted without /delete 0";
}

TEST_F(WceloadTest, RemovalTakesBackFilesFoldersAndValuesButNotWhatWasThereBefore) {
    // Keep lies in the same key as the package's own Mode. Removal must take out the one value and
    // leave the key, which rules out deleting a key merely because the package wrote into it.
    ASSERT_EQ(Dev().Reg().SetValue(lx::RegRoot::LocalMachine, u"SOFTWARE\\Test", u"Keep", REG_DWORD,
                                   std::vector<uint8_t>{7, 0, 0, 0}),
              ERROR_SUCCESS);
    // Making \Program Files beforehand turns it into a folder the package did not create. Removal
    // goes up from the install folder and has to stop below it.
    ASSERT_TRUE(Dev().Files().CreateFolder(u"\\Program Files").Ok());
    MakeCab(Doc(kStandardFiles + kRegistry, "000_wltest.dll"), kStandardPayload, true);
    ASSERT_EQ(Run(u"/noui /delete 0 \\Temp\\test.cab"), DWORD(WCELOAD_OK));
    EXPECT_TRUE(Exists(u"\\Temp\\test.cab"));

    ASSERT_EQ(Run(u"/uninstall Test App"), DWORD(WCELOAD_OK));
    // The log still holds the lines of the install, hence ends_with. The last line shows the order
    // of a removal: the files are gone when Uninstall_Exit is called, but the record is still
    // there and is deleted after that call.
    EXPECT_TRUE(
        SetupLog().ends_with("Uninstall_Init dir=\\Program Files\\Test\\App payload=1 record=1\n"
                             "Uninstall_Exit payload=0 record=1\n"))
        << SetupLog();
    ExpectNothingInstalled();
    EXPECT_TRUE(Exists(u"\\Program Files")) << "a folder that was there before stays";
    EXPECT_TRUE(Exists(u"\\Windows\\wceload.exe"));
    EXPECT_EQ(Value(lx::RegRoot::LocalMachine, u"SOFTWARE\\Test", u"Keep"),
              (std::vector<uint8_t>{7, 0, 0, 0}));
    // The record went with the first removal, so the same name now counts as not installed.
    EXPECT_EQ(Run(u"/uninstall Test App"), DWORD(WCELOAD_E_NOTINSTALLED));
}

TEST_F(WceloadTest, RemovalLeavesAFileInUseAndSaysSo) {
    MakeCab(Doc(kStandardFiles + kRegistry, "000_wltest.dll"), kStandardPayload, true);
    ASSERT_EQ(Run(u"/noui \\Temp\\test.cab"), DWORD(WCELOAD_OK));
    // Set after the install and read in Uninstall_Init, which opens the file sharing it for
    // reading alone and keeps the handle for the life of the installer's process. Deleting the
    // file therefore fails during that same run.
    SetString(u"Hold", u"\\Program Files\\Test\\App\\Loc\\base.0405");

    EXPECT_EQ(Run(u"/uninstall \"Test App\""), DWORD(WCELOAD_E_FILESINUSE));
    EXPECT_TRUE(Exists(u"\\Program Files\\Test\\App\\Loc\\base.0405"));
    // One file in use does not stop the removal: the other files, the values and the record still
    // go. Just the held file and the folders above it stay, and the exit code tells the caller so.
    EXPECT_FALSE(Exists(u"\\Program Files\\Test\\App\\readme.txt"));
    EXPECT_FALSE(Exists(u"\\Windows\\wltool.dll"));
    EXPECT_FALSE(KeyExists(lx::RegRoot::CurrentUser, u"SOFTWARE\\Test"));
    EXPECT_FALSE(KeyExists(lx::RegRoot::LocalMachine, u"Software\\Apps\\Test App"));
}

TEST_F(WceloadTest, NoUninstallLeavesNoRecordAndNoKeptSetupLibrary) {
    MakeCab(Doc(kStandardFiles, "000_wltest.dll"), kStandardPayload, true, u"\\My Documents\\theme.tsk");
    ASSERT_EQ(Run(u"/safe /noui /nouninstall /delete 0 \"\\My Documents\\theme.tsk\""), DWORD(WCELOAD_OK));
    EXPECT_EQ(Read(u"\\Windows\\wltool.dll"), "not a module");
    EXPECT_TRUE(Exists(u"\\My Documents\\theme.tsk"));
    EXPECT_FALSE(KeyExists(lx::RegRoot::LocalMachine, u"Software\\Apps\\Test App"));
    // The library is kept for the sake of a later removal. With no record there can be none, so no
    // copy stays behind, although the library was still called during the install, as the log
    // shows.
    EXPECT_FALSE(Exists(u"\\Windows\\AppMgr\\Test App.dll"));
    EXPECT_NE(SetupLog().find("Install_Exit"), std::string::npos);
}

TEST_F(WceloadTest, TheSetupLibraryCanCancelBeforeOrUndoAfterTheCopy) {
    struct Case {
        const char16_t* value;
        const char* lastCall;
    };
    // The first case cancels before anything is copied, the second after files, values and record
    // are all written. Both must leave the device in the same state, so they share one set of
    // checks.
    for (const Case& c : {Case{u"InitResult", "Install_Init"}, Case{u"ExitResult", "Install_Exit"}}) {
        SCOPED_TRACE(lx::ToUtf8(c.value));
        // Both results are put back to 0 first so that the answer of the earlier case does not
        // carry over and cancel the next run at the wrong call.
        SetNumber(u"InitResult", 0);
        SetNumber(u"ExitResult", 0);
        SetNumber(c.value, 1);
        (void)Dev().Files().Delete(u"\\Temp\\wltest.log");
        MakeCab(Doc(kStandardFiles + kRegistry, "000_wltest.dll"), kStandardPayload, true);
        EXPECT_EQ(Run(u"/noui \\Temp\\test.cab"), DWORD(WCELOAD_E_CANCELLED));
        ExpectNothingInstalled();
        std::string log = SetupLog();
        // Shows that the library was reached at the call under test, so the exit code comes from
        // its answer and not from an earlier failure.
        EXPECT_NE(log.find(c.lastCall), std::string::npos) << log;
        EXPECT_EQ(log.find("Uninstall"), std::string::npos) << "an undone install is not a removal: " << log;
    }
}

TEST_F(WceloadTest, AThemeInstalledFromInstallExitRunsToItsEnd) {
    MakeCab(Doc(Files(Folder("%CE2%", {{"providerth.gif", "001_th.gif"}})), "", "%CE2%"),
            {{"001_th.gif", "GIF89a"}}, false, u"\\Windows\\providerth.tsk");
    // Install_Exit starts a second wceload.exe for this package and waits for it without a time
    // limit. Whatever the outer installer holds during that call must not be needed by the inner
    // one, or both would wait for ever; the check for a deadlock below looks for that.
    SetString(u"Nested", u"\\Windows\\providerth.tsk");
    MakeCab(Doc(kStandardFiles, "000_wltest.dll"), kStandardPayload, true);

    lx::RunStatus status;
    auto process = Dev().Start(u"\\Windows\\wceload.exe", u"/noui \\Temp\\test.cab");
    EXPECT_EQ(Dev().Wait(process, 3600000, &status), DWORD(WCELOAD_OK));
    EXPECT_NE(status.kind, lx::RunStatus::Deadlock) << status.detail;
    EXPECT_NE(SetupLog().find("Nested exit=0"), std::string::npos) << SetupLog();
    EXPECT_EQ(Read(u"\\Windows\\providerth.gif"), "GIF89a");
    // The nested run is started with /delete 0, so its package has to stay.
    EXPECT_TRUE(Exists(u"\\Windows\\providerth.tsk"));
}

// A Today theme is a cabinet of its descriptor alone: the installer accepts it as it stands (the Today
// screen reads it in place) and records nothing; a cabinet of another kind under that name is refused.
TEST_F(WceloadTest, AThemeOfItsDescriptorAloneIsAcceptedInPlace) {
    struct Case {
        const char* file;
        DWORD code;
    };
    for (const Case& c : {Case{"today.ini", WCELOAD_OK}, Case{"other.ini", WCELOAD_E_SETUPXML}}) {
        SCOPED_TRACE(c.file);
        fs::path dir = temp_.Path() / ("theme" + std::to_string(cabs_++));
        fs::create_directories(dir);
        std::ofstream(dir / c.file) << "[Today]\n";
        // Changing into the folder first lets gcab store the bare file name. The cabinet holds a
        // single file and no _setup.xml, which is what sets it apart from a package.
        const std::string cmd = "cd '" + dir.string() + "' && " + LX_GCAB + " -c t.tsk " + c.file;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        PutHost(dir / "t.tsk", u"\\Windows\\providerth.tsk");
        ::testing::internal::CaptureStderr();
        // The path is in lower case while the file was put under \Windows, so opening a package
        // must not depend on letter case.
        EXPECT_EQ(Run(u"/safe /noui /nouninstall /delete 0 \"\\windows\\providerth.tsk\""), c.code);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.empty(), c.code == WCELOAD_OK) << err;
        EXPECT_TRUE(Exists(u"\\Windows\\providerth.tsk"));
        // The whole Apps key has to be missing, not just one record in it: accepting a theme in
        // place registers nothing.
        EXPECT_FALSE(KeyExists(lx::RegRoot::LocalMachine, u"Software\\Apps"));
    }
}

TEST_F(WceloadTest, TheRecordIsWrittenBeforeASetupLibraryRestartsTheDevice) {
    // Install_Exit restarts the device before it returns, so no code of the installer after that
    // call can run. Whatever a later removal needs must be on the device by then.
    SetNumber(u"Reset", 1);
    MakeCab(Doc(kStandardFiles + kRegistry, "000_wltest.dll"), kStandardPayload, true);
    lx::RunStatus status;
    auto process = Dev().Start(u"\\Windows\\wceload.exe", u"/noui \\Temp\\test.cab");
    // The exit code is not compared, because the restart cuts the installer off before it can
    // report a result of its own. The number of resets shows that the run took the intended path.
    Dev().Wait(process, 3600000, &status);
    EXPECT_EQ(status.resets, 1);
    SetNumber(u"Reset", 0);
    EXPECT_TRUE(KeyExists(lx::RegRoot::LocalMachine, u"Software\\Apps\\Test App"));
    // Removing the package after the restart proves that the record was complete and not just
    // present.
    ASSERT_EQ(Run(u"/uninstall Test App"), DWORD(WCELOAD_OK));
    ExpectNothingInstalled();
}

TEST_F(WceloadTest, ADamagedCabinetFailsAndInstallsNothing) {
    // No setup library is packed here, so the failures below come from reading the cabinet alone.
    fs::path good = MakeCab(Doc(kStandardFiles + kRegistry), kStandardPayload, false);
    std::string bytes = ReadHost(good);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string badSignature = bytes;
    // A cabinet begins with the four letters MSCF; changing the first is enough to make it
    // something else while all other bytes stay valid.
    badSignature[0] = 'X';
    const Case cases[] = {
        {"truncated", bytes.substr(0, bytes.size() * 2 / 3)},
        {"bad signature", badSignature},
        {"not a cabinet", "hello, this is text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path host = temp_.Path() / "damaged.cab";
        std::ofstream(host, std::ios::binary | std::ios::trunc) << c.bytes;
        PutHost(host, u"\\Temp\\bad.cab");
        EXPECT_EQ(Run(u"/noui \\Temp\\bad.cab"), DWORD(WCELOAD_E_CABINET));
        ExpectNothingInstalled();
    }
    // A package that cannot be opened has its own code, so a caller can tell a wrong path from
    // damaged contents.
    EXPECT_EQ(Run(u"/noui \\Temp\\missing.cab"), DWORD(WCELOAD_E_NOFILE));
}

TEST_F(WceloadTest, ABadDocumentIsRefusedWhole) {
    // A folder that would install well comes first in the cases about destinations and sources. If
    // the installer checked entries as it went, the readme would be on the device when the bad one
    // is met, and ExpectNothingInstalled would find it.
    const std::string good = Folder("%InstallDir%", {{"readme.txt", "001_readme.txt"}});
    struct Case {
        const char* what;
        std::string xml;
        DWORD code;
    };
    // The ".." in the first case would lead to \Program Files\Windows, still on the device, yet it
    // is refused: the component itself is forbidden, wherever it leads. The text cut at 120
    // characters ends inside the InstallPhase parameter, just after its name, so the tag stays
    // open. Sources in the path cases exist in the payload, which leaves the destination as the
    // reason for refusal.
    const Case cases[] = {
        {"dot-dot folder",
         Doc(Files(good + Folder("%InstallDir%\\..\\..\\Windows", {{"x", "002_base.0405"}}))),
         WCELOAD_E_REFUSED},
        {"host path", Doc(Files(good + Folder("/etc", {{"passwd", "002_base.0405"}}))), WCELOAD_E_REFUSED},
        {"drive letter", Doc(Files(good + Folder("C:\\Windows", {{"x", "002_base.0405"}}))),
         WCELOAD_E_REFUSED},
        {"dot-dot file", Doc(Files(good + Folder("%InstallDir%", {{"..", "002_base.0405"}}))),
         WCELOAD_E_REFUSED},
        {"unknown macro", Doc(Files(good + Folder("%CE99%", {{"x", "002_base.0405"}}))), WCELOAD_E_REFUSED},
        {"install dir on the host", Doc(Files(good), "", "/tmp/x"), WCELOAD_E_REFUSED},
        {"file not in the cabinet", Doc(Files(good + Folder("%CE2%", {{"x.dll", "009_missing.dll"}}))),
         WCELOAD_E_REFUSED},
        {"setup library not in the cabinet", Doc(Files(good), "000_none.dll"), WCELOAD_E_REFUSED},
        {"unknown registry root",
         Doc(Files(good) +
             "<characteristic type=\"Registry\"><characteristic type=\"HKXX\\A\">"
             "<parm name=\"v\" value=\"1\" datatype=\"integer\"/></characteristic></characteristic>"),
         WCELOAD_E_REFUSED},
        {"a file where a folder is made",
         Doc(Files(good + Folder("%InstallDir%", {{"Loc", "002_base.0405"}}) +
                   Folder("%InstallDir%\\Loc", {{"x", "003_wltool.dll"}}))),
         WCELOAD_E_REFUSED},
        {"not well-formed", Doc(Files(good)).substr(0, 120), WCELOAD_E_SETUPXML},
        {"document type declaration", "<!DOCTYPE x [<!ENTITY a \"b\">]>" + Doc(Files(good)).substr(39),
         WCELOAD_E_SETUPXML},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeCab(c.xml, kStandardPayload, false);
        EXPECT_EQ(Run(u"/noui \\Temp\\test.cab"), c.code);
        ExpectNothingInstalled();
    }
}

TEST_F(WceloadTest, AFailureDuringTheCopyPutsBackWhatWasCopied) {
    // \Windows\wltool.dll is read-only in RAM, so its copy fails after the install folder was filled.
    fs::path host = temp_.Path() / "old.dll";
    std::ofstream(host) << "old";
    // Read-only makes the copy onto this file fail. The path is not in ROM, so the package passes
    // the checks made beforehand and the failure comes during the copy.
    PutHost(host, u"\\Windows\\wltool.dll", FILE_ATTRIBUTE_READONLY);
    // The package would set Mode to 3. Finding 2 afterwards shows that an undone install leaves
    // the value that was there before, where merely deleting the value would not do.
    ASSERT_EQ(Dev().Reg().SetValue(lx::RegRoot::LocalMachine, u"SOFTWARE\\Test", u"Mode", REG_DWORD,
                                   std::vector<uint8_t>{2, 0, 0, 0}),
              ERROR_SUCCESS);
    MakeCab(Doc(kStandardFiles + kRegistry, "000_wltest.dll"), kStandardPayload, true);
    EXPECT_EQ(Run(u"/noui \\Temp\\test.cab"), DWORD(WCELOAD_E_COPY));
    EXPECT_FALSE(Exists(u"\\Program Files\\Test"));
    EXPECT_EQ(Read(u"\\Windows\\wltool.dll"), "old");
    EXPECT_EQ(Value(lx::RegRoot::LocalMachine, u"SOFTWARE\\Test", u"Mode"),
              (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_FALSE(KeyExists(lx::RegRoot::LocalMachine, u"Software\\Apps\\Test App"));
    EXPECT_FALSE(Exists(u"\\Windows\\AppMgr\\Test App.dll"));
    // Install_Exit reports on a finished copy, so it is not called when the copy failed and was
    // undone.
    EXPECT_EQ(SetupLog().find("Install_Exit"), std::string::npos);
}

TEST_F(WceloadTest, AFailedReinstallPutsBackTheFilesOfTheFirstInstall) {
    MakeCab(Doc(kStandardFiles), kStandardPayload, false);
    ASSERT_EQ(Run(u"/noui \\Temp\\test.cab"), DWORD(WCELOAD_OK));
    // The second version changes two files; the copy of its last one meets a file it may not write.
    ASSERT_TRUE(Dev().Files().SetAttributes(u"\\Windows\\wltool.dll", FILE_ATTRIBUTE_READONLY).Ok());
    // The readme comes before wltool.dll in the document, so it has been overwritten with version
    // 2 when the copy fails. Undoing must bring back its old contents; deleting it would damage
    // the working first install.
    auto second = kStandardPayload;
    second["001_readme.txt"] = "read me, version 2\n";
    second["003_wltool.dll"] = "version 2";
    MakeCab(Doc(kStandardFiles), second, false);
    EXPECT_EQ(Run(u"/noui \\Temp\\test.cab"), DWORD(WCELOAD_E_COPY));
    EXPECT_EQ(Read(u"\\Program Files\\Test\\App\\readme.txt"), "read me\n");
    EXPECT_EQ(Read(u"\\Windows\\wltool.dll"), "not a module");
    EXPECT_EQ(Dev().Files().GetAttributes(u"\\Windows\\wltool.dll").Value() & FILE_ATTRIBUTE_READONLY,
              DWORD(FILE_ATTRIBUTE_READONLY));
    // Once the file may be written the same version installs over the first.
    ASSERT_TRUE(Dev().Files().SetAttributes(u"\\Windows\\wltool.dll", FILE_ATTRIBUTE_NORMAL).Ok());
    // Builds the package again, so this run does not depend on whether the failed one left its
    // package on the device.
    MakeCab(Doc(kStandardFiles), second, false);
    ASSERT_EQ(Run(u"/noui \\Temp\\test.cab"), DWORD(WCELOAD_OK));
    EXPECT_EQ(Read(u"\\Program Files\\Test\\App\\readme.txt"), "read me, version 2\n");
    EXPECT_EQ(Read(u"\\Windows\\wltool.dll"), "version 2");
    // During the second install the files and folders already existed. They must still count as
    // the package's own, or this removal would leave them behind as things that were there before.
    ASSERT_EQ(Run(u"/uninstall Test App"), DWORD(WCELOAD_OK));
    ExpectNothingInstalled();
}

TEST_F(WceloadTest, FilesNamedInAnotherOrderThanTheCabinetsComeOutWhole) {
    // _setup.xml names the files backwards against the cabinet's order, one of them twice; each file spans
    // several of the cabinet's compressed blocks, so a file taken out of order would read the wrong data.
    std::map<std::string, std::string> payload;
    // A fixed seed gives the same bytes on every run. Data of this kind hardly compresses, so the
    // files stay large inside the cabinet as well.
    uint32_t seed = 12345;
    for (const char* name : {"001_w", "002_x", "003_y", "004_z"}) {
        // The size of the map grows with each file, giving lengths of 70000, 79000, 88000 and
        // 97000. Each is more than two cabinet blocks of 32768 bytes, and the differing lengths
        // keep the file limits away from the block limits.
        std::string bytes(70000 + 9000 * payload.size(), '\0');
        // The product wraps round at 32 bits, which is well defined for an unsigned type. The top
        // byte is taken because the low bits of such a generator repeat after short runs.
        for (char& c : bytes) c = char((seed = seed * 1103515245u + 12345u) >> 24);
        payload[name] = bytes;
    }
    MakeCab(
        Doc(Files(Folder("%InstallDir%",
                         {{"a.bin", "004_z"}, {"b.bin", "002_x"}, {"c.bin", "003_y"}, {"d.bin", "001_w"}}) +
                  Folder("%InstallDir%\\Again", {{"b.bin", "002_x"}}))),
        payload, false);
    ASSERT_EQ(Run(u"/noui \\Temp\\test.cab"), DWORD(WCELOAD_OK));
    const std::pair<const char16_t*, const char*> want[] = {{u"a.bin", "004_z"},
                                                            {u"b.bin", "002_x"},
                                                            {u"c.bin", "003_y"},
                                                            {u"d.bin", "001_w"},
                                                            {u"Again\\b.bin", "002_x"}};
    // Compared with == inside EXPECT_TRUE so that a mismatch prints the source name and not tens
    // of thousands of binary bytes.
    for (const auto& [file, source] : want)
        EXPECT_TRUE(Read(std::u16string(u"\\Program Files\\Test\\App\\") + file) == payload[source])
            << source;
}

TEST_F(WceloadTest, ACabinetWeDidNotBuildInstallsToo) {
    // Written by hand in another tool's habits: mixed letter case, counts and parameters the installer
    // does not need, an unknown section, a file replacing a factory file in ROM.
    const std::string xml =
        "<wap-provisioningdoc>"
        "<characteristic type=\"Install\"><parm name=\"InstallPhase\" value=\"install\" />"
        "<parm name=\"OSVersionMin\" value=\"4.0\" /><parm name=\"AppName\" value=\"Other Tool\" />"
        "<parm name=\"InstallDir\" value=\"%CE1%\\Other\" translation=\"install\" />"
        "<parm name=\"NumDirs\" value=\"1\" /><parm name=\"NumFiles\" value=\"2\" /></characteristic>"
        "<characteristic type=\"Shortcuts\"><characteristic type=\"%CE11%\" translation=\"install\" "
        "/></characteristic>"
        "<characteristic type=\"FileOperation\">"
        "<characteristic type=\"%InstallDir%\" translation=\"install\"><characteristic type=\"MakeDir\" />"
        "<characteristic type=\"Tool.EXE\" translation=\"install\"><characteristic type=\"Extract\">"
        "<parm name=\"Source\" value=\"TOOL~1.001\" /><parm name=\"WarnIfSkip\" "
        "/></characteristic></characteristic>"
        "</characteristic>"
        "<characteristic type=\"%CE2%\" translation=\"install\">"
        "<characteristic type=\"Factory.txt\" translation=\"install\"><characteristic type=\"Extract\">"
        "<parm name=\"Source\" value=\"wceload.002\" /></characteristic></characteristic></characteristic>"
        "</characteristic></wap-provisioningdoc>";
    fs::path factory = temp_.Path() / "factory.txt";
    std::ofstream(factory) << "factory";
    // Put into ROM as a plain file without a module's name or attribute. Such a file may be
    // covered by a package; a ROM module may not, as the next test shows.
    ASSERT_TRUE(Dev().Files().PutFile(factory, u"\\Windows\\factory.txt", true).Ok());
    // The names differ in letter case from the Source parameters, TOOL~1.001 against tool~1.001,
    // so the lookup in the cabinet has to ignore case.
    MakeCab(xml, {{"tool~1.001", "tool"}, {"WCELOAD.002", "shadow"}}, false);
    ASSERT_EQ(Run(u"/noui \\Temp\\test.cab"), DWORD(WCELOAD_OK));
    EXPECT_EQ(Read(u"\\Program Files\\Other\\Tool.EXE"), "tool");
    EXPECT_EQ(Read(u"\\Windows\\factory.txt"), "shadow");
    ASSERT_EQ(Run(u"/uninstall Other Tool"), DWORD(WCELOAD_OK));
    EXPECT_FALSE(Exists(u"\\Program Files\\Other"));
    // The installed copy lay over the ROM file without changing it. Deleting the copy is enough to
    // make the old contents visible again.
    EXPECT_EQ(Read(u"\\Windows\\factory.txt"), "factory") << "removal shows the factory file again";
}

TEST_F(WceloadTest, AFileThatWouldReplaceAModuleOfTheRomIsRefusedAndNamed) {
    // A ROM file kept as a module without a module's name; a library a running program holds beside it.
    fs::path bytes = temp_.Path() / "code.bin";
    std::ofstream(bytes) << "code";
    ASSERT_TRUE(Dev().Files().PutFile(bytes, u"\\Windows\\romcode.bin", true, FILE_ATTRIBUTE_ROMMODULE).Ok());
    Install("wltest.dll", u"\\Windows\\busy.dll");
    // Keeps busy.dll in use throughout all cases, so the refusals below can be told from the
    // milder handling of a module that is merely in use.
    HoldModule(u"\\Windows\\busy.dll");

    const std::string base = Folder("%InstallDir%", {{"readme.txt", "001_readme.txt"}});
    struct Case {
        const char* what;
        std::string folder;
        std::vector<std::string> named;  // empty: the package installs
    };
    // The one case that installs has to stay last. Its setup library writes the log, and the
    // refused cases expect that log not to exist at all.
    const Case cases[] = {
        {"the installer itself",
         Folder("%CE2%", {{"WCELOAD.exe", "002_base.0405"}}),
         {"\\Windows\\WCELOAD.exe"}},
        {"a ROM file marked as a module",
         Folder("%CE2%", {{"romcode.bin", "002_base.0405"}}),
         {"\\Windows\\romcode.bin"}},
        {"two at once",
         Folder("%CE2%", {{"romcode.bin", "002_base.0405"}, {"wceload.exe", "003_wltool.dll"}}),
         {"\\Windows\\romcode.bin", "\\Windows\\wceload.exe"}},
        {"a ROM module beside a library in use",
         Folder("%CE2%", {{"busy.dll", "002_base.0405"}, {"wceload.exe", "003_wltool.dll"}}),
         {"\\Windows\\wceload.exe"}},
        {"a ROM module's name in the package's own folder",
         Folder("%InstallDir%\\Bin", {{"wceload.exe", "002_base.0405"}}),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeCab(Doc(Files(base + c.folder), "000_wltest.dll"), kStandardPayload, true);
        ::testing::internal::CaptureStderr();
        const DWORD code = Run(u"/noui \\Temp\\test.cab");
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The name alone is no reason to refuse: in the package's own folder wceload.exe replaces
        // nothing of the ROM.
        if (c.named.empty()) {
            EXPECT_EQ(code, DWORD(WCELOAD_OK)) << err;
            EXPECT_EQ(Read(u"\\Program Files\\Test\\App\\Bin\\wceload.exe"), "czech script");
            ASSERT_EQ(Run(u"/uninstall Test App"), DWORD(WCELOAD_OK));
            continue;
        }
        EXPECT_EQ(code, DWORD(WCELOAD_E_REFUSED)) << err;
        // The message must give each path as the package spells it, as in \Windows\WCELOAD.exe.
        // Where busy.dll stands beside a ROM module, the ROM module is what gets the package
        // refused.
        for (const std::string& name : c.named) EXPECT_NE(err.find(name), std::string::npos) << err;
        ExpectNothingInstalled();
        EXPECT_EQ(SetupLog(), "<missing>") << "the setup library is not run for a refused package";
        // The path still leads to the ROM file, so no copy in RAM has been laid over the
        // installer.
        EXPECT_EQ(Dev().Files().Stat(u"\\Windows\\wceload.exe")->attributes & FILE_ATTRIBUTE_INROM,
                  DWORD(FILE_ATTRIBUTE_INROM));
        EXPECT_TRUE(Exists(u"\\Windows\\busy.dll"));
    }
    EXPECT_EQ(Run(u"/noui \\Temp\\missing.cab"), DWORD(WCELOAD_E_NOFILE)) << "the installer still runs";
}

// A library a running program holds is replaced as the platform's installer replaces it: the new file
// takes its name, the old one is renamed aside, the program keeps running it, and the next start deletes
// it. Without /noui the installer asks for that restart and carries it out on Yes.
TEST_F(WceloadTest, AModuleInUseIsReplacedAndItsOldCopyGoesAtTheNextStart) {
    struct Case {
        const char16_t* cmdLine;
        const char16_t* answer;  // nullptr: no question is asked
        bool restarts;
    } cases[] = {
        {u"/noui \\Temp\\test.cab", nullptr, false},
        {u"\\Temp\\test.cab", u"No", false},
        {u"\\Temp\\test.cab", u"Yes", true},
    };
    // The bytes of the library before it is replaced. They are compared further down with the file
    // set aside, to show that it is the old module and not a copy of the new one.
    const std::string old = ReadHost(WCELOAD_TEST_SETUP);
    for (const Case& c : cases) {
        SCOPED_TRACE(lx::ToUtf8(c.cmdLine) + (c.answer ? " answered " + lx::ToUtf8(c.answer) : ""));
        // Each case starts with a fresh library and a new process holding it, since the removal at
        // the end of the loop deletes the file.
        Install("wltest.dll", u"\\Windows\\busy.dll");
        std::shared_ptr<lx::Process> holder = HoldModule(u"\\Windows\\busy.dll");
        MakeCab(Doc(Files(Folder("%CE2%", {{"busy.dll", "002_base.0405"}}))), kStandardPayload, false);

        auto process = Dev().Start(u"\\Windows\\wceload.exe", c.cmdLine);
        lx::RunStatus status;
        ::testing::internal::CaptureStderr();
        // When a question is asked, this first wait comes back with the installer still running in
        // front of its message box. The answer is then queued and a second wait lets it finish;
        // status is taken again there, so it covers the restart.
        DWORD code = Dev().Wait(process, 3600000, &status);
        if (c.answer) {
            ASSERT_FALSE(process->ended) << "the installer did not ask";
            lx::shell::AnswerNextMessageBox(Dev(), c.answer);
            code = Dev().Wait(process, 3600000, &status);
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(process->ended);
        EXPECT_NE(err.find("replaced modules in use: \\Windows\\busy.dll"), std::string::npos) << err;
        EXPECT_EQ(status.resets, c.restarts ? 1 : 0);
        EXPECT_EQ(Read(u"\\Windows\\busy.dll"), "czech script");
        EXPECT_EQ(lx::shell::PendingMessageBoxAnswers(Dev()), 0u);
        // After a restart the exit code and the holder say nothing, and the deletions have been
        // carried out. The state before the next start can therefore be examined just in the two
        // cases without one.
        if (!c.restarts) {
            EXPECT_EQ(code, DWORD(WCELOAD_OK));
            EXPECT_FALSE(holder->ended);
            EXPECT_TRUE(Dev().Mods().Find(*holder, u"\\Windows\\busy.dll")) << "the program keeps its module";
            // The old copy lies in the installer's staging folder, listed with that folder for the next
            // start.
            const std::vector<std::u16string> pending = PendingDeletes();
            // Two entries are expected, the old module first and its staging folder second. The
            // order matters, because a folder can be removed once the file in it is gone.
            ASSERT_EQ(pending.size(), 2u);
            EXPECT_EQ(Read(pending[0]), old);
            EXPECT_TRUE(pending[0].starts_with(pending[1] + u"\\")) << lx::ToUtf8(pending[0]);
            EXPECT_TRUE(pending[1].starts_with(u"\\Temp\\wceload.")) << lx::ToUtf8(pending[1]);
            // Stands in for the restart the user put off. From here on all three cases must look
            // alike, and they share the checks below.
            Dev().SoftReset({.drivers = false, .startup = false});
            EXPECT_FALSE(Exists(pending[0]));
            EXPECT_FALSE(Exists(pending[1]));
        }
        EXPECT_TRUE(PendingDeletes().empty());
        EXPECT_EQ(Read(u"\\Windows\\busy.dll"), "czech script");
        auto temp = Dev().Files().List(u"\\Temp");
        if (temp.Ok()) {
            for (const auto& e : *temp)
                EXPECT_FALSE(e.name.starts_with(u"wceload.")) << "staging folder left";
        }
        // Removal takes the new file and does not bring back the old one. It also shows that the
        // record was written in the case that restarted the device.
        ASSERT_EQ(Run(u"/uninstall Test App"), DWORD(WCELOAD_OK));
        EXPECT_FALSE(Exists(u"\\Windows\\busy.dll"));
    }
}

TEST_F(WceloadTest, ASetupXmlOverTheLimitIsRefusedForItsSizeNotAsDamaged) {
    // Padding in a comment compresses to almost nothing, so the cabinet itself stays small.
    std::string xml = Doc(kStandardFiles);
    // The comment goes in front of the root element, not at the start of the text, because an XML
    // declaration must be the very first thing in a document. The padding alone has the size of
    // the limit, so the whole is over it by the rest of the document.
    xml.insert(xml.find("<wap-provisioningdoc>"),
               "<!--" + std::string(wceload::kMaxSetupDocSize, ' ') + "-->");
    MakeCab(xml, kStandardPayload, false);
    ::testing::internal::CaptureStderr();
    const DWORD code = Run(u"/noui \\Temp\\test.cab");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, DWORD(WCELOAD_E_SETUPXML));
    // The size named must be that of the unpacked document, not that of the small cabinet. The
    // cabinet itself is in order, so the word damaged would send the user looking for the wrong
    // cause.
    EXPECT_NE(err.find("too large: " + std::to_string(xml.size()) + " bytes, the limit is 4194304 bytes"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("damaged"), std::string::npos) << err;
    ExpectNothingInstalled();
}

TEST_F(WceloadTest, ASetupXmlInAnEightBitCodePageInstallsItsNamesAsWritten) {
    // AppName and a registry string in windows-1252: the euro sign and s with caron are bytes 0x80, 0x9A.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<wap-provisioningdoc>"
        "<characteristic type=\"Install\"><parm name=\"AppName\" value=\"Caf\xe9 \x80\"/>"
        "<parm name=\"InstallDir\" value=\"%CE1%\\Caf\xe9\"/></characteristic>"
        "<characteristic type=\"FileOperation\"><characteristic type=\"%InstallDir%\">"
        "<characteristic type=\"\x9a\xe9.txt\"><characteristic type=\"Extract\">"
        "<parm name=\"Source\" value=\"001_readme.txt\"/></characteristic></characteristic>"
        "</characteristic></characteristic>"
        "<characteristic type=\"Registry\"><characteristic type=\"HKCU\\SOFTWARE\\Test\">"
        "<parm name=\"Name\" value=\"\x80 \x9a\"/></characteristic></characteristic></wap-provisioningdoc>";
    // The text holds raw bytes above 0x7F, such as 0xE9 followed by a quotation mark, which are
    // not valid UTF-8. The install can succeed just by following the declared encoding.
    MakeCab(xml, {{"001_readme.txt", "read me\n"}}, false);
    ASSERT_EQ(Run(u"/noui \\Temp\\test.cab"), DWORD(WCELOAD_OK));
    // The file name was the bytes 9A E9, which windows-1252 maps to U+0161 and U+00E9. The same
    // decoding has to reach the folder, the registry data and the key of the record checked below.
    EXPECT_EQ(Read(u"\\Program Files\\Caf\u00e9\\\u0161\u00e9.txt"), "read me\n");
    // The parameter gives no datatype, and its value is stored as a string with a terminator.
    EXPECT_EQ(Value(lx::RegRoot::CurrentUser, u"SOFTWARE\\Test", u"Name"), Utf16Z(u"\u20ac \u0161"));
    EXPECT_TRUE(KeyExists(lx::RegRoot::LocalMachine, u"Software\\Apps\\Caf\u00e9 \u20ac"));
}

// A stored cabinet of one folder written byte by byte: files (name, length) and data blocks (bytes, the
// length they expand to), so that a test can give the blocks lengths no tool would write.
std::string HandMadeCabinet(const std::vector<std::pair<std::string, uint32_t>>& files,
                            const std::vector<std::pair<std::string, uint16_t>>& blocks) {
    // Appends the low bytes of a number, least significant first, as cabinet fields are stored:
    // le(out, 44, 4) adds 2C 00 00 00.
    auto le = [](std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char(uint8_t(v >> (8 * i)));
    };
    std::string entries, data;
    uint32_t offset = 0;
    for (const auto& [name, length] : files) {
        le(entries, length, 4), le(entries, offset, 4), le(entries, 0, 2), le(entries, 0x5821, 2);
        le(entries, 0, 2), le(entries, 0x20, 2);
        entries += name + '\0';
        // An entry holds the place of its file in the unpacked data of the folder, so the lengths
        // are added up: with two files of 4 bytes, a.txt starts at 0 and b.txt at 4.
        offset += length;
    }
    for (const auto& [bytes, expanded] : blocks) {
        // A block begins with a checksum, left at 0 for none, then its stored and its expanded
        // length. The two are independent here, which lets a caller claim an expansion that the
        // bytes do not have.
        le(data, 0, 4), le(data, uint32_t(bytes.size()), 2), le(data, expanded, 2);
        data += bytes;
    }
    // The fixed header takes 36 bytes and the single folder record 8, so file entries start at 44.
    // With the two files and two blocks of the test below, the entries take 44 bytes and the
    // blocks 24: data starts at 88 and the cabinet is 112 bytes long. These offsets must match
    // what is appended, in this order.
    const uint32_t first = 36 + 8;
    std::string cab = "MSCF";
    le(cab, 0, 4), le(cab, first + uint32_t(entries.size() + data.size()), 4), le(cab, 0, 4);
    le(cab, first, 4), le(cab, 0, 4);
    cab += char(3), cab += char(1);
    le(cab, 1, 2), le(cab, uint32_t(files.size()), 2), le(cab, 0, 2), le(cab, 0, 2), le(cab, 0, 2);
    // The folder record: where its data starts, how many blocks it has, and 0 for data stored
    // without compression.
    le(cab, first + uint32_t(entries.size()), 4), le(cab, uint32_t(blocks.size()), 2), le(cab, 0, 2);
    return cab + entries + data;
}

TEST_F(WceloadTest, ACabinetWhoseBlockClaimsToGoOnInANextCabinetFailsEachReadWithoutCrashing) {
    // A block that expands to nothing continues in a next cabinet; there is none, so the reader closes
    // its input, and a second read of the same folder went on reading from no file at all.
    const std::string cab = HandMadeCabinet({{"a.txt", 4}, {"b.txt", 4}}, {{"aaaa", 0}, {"bbbb", 4}});
    const fs::path host = temp_.Path() / "split.cab";
    std::ofstream(host, std::ios::binary) << cab;
    PutHost(host, u"\\Temp\\split.cab");
    // The reader uses the device's file calls, so it runs in a device process. Each step returns
    // its own number, so a failure tells which read went wrong; 0 means that all of them failed as
    // they should.
    const DWORD code = OnDevice([]() -> DWORD {
        auto Exists = [](const char16_t* path) {
            return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
        };
        auto cabinet = wceload::Cabinet::Open(u"\\Temp\\split.cab", nullptr);
        if (!cabinet) return 1;
        // The first block expands to 0 bytes, so the 4 bytes of a.txt cannot be had from it and
        // success here would mean invented data.
        if (cabinet->ExtractToMemory(u"a.txt", 64)) return 2;
        // The next file lies beyond the bad block, in the part of the folder that has no input left.
        if (cabinet->ExtractToMemory(u"b.txt", 64)) return 3;
        // The failed extraction to a file must not leave a partly written b.txt either.
        return cabinet->ExtractTo(u"b.txt", u"\\Temp\\b.txt") || Exists(u"\\Temp\\b.txt") ? 4 : 0;
    });
    EXPECT_EQ(code, 0u);
}

// ---- the pure parts ----

TEST(WceloadCommandLine, TakesTheSwitchesThePlatformsCallersPass) {
    struct Case {
        std::u16string line;
        bool ok;
        std::u16string package, app;
        bool noUi, noUninstall, deletePackage;
    };
    // The package is deleted unless /delete 0 says otherwise, and /delete needs a number after it.
    // An unquoted path or application name runs on over its spaces, and quotes are taken off.
    // Switches ignore letter case. For a refused line the remaining columns are not compared.
    const Case cases[] = {
        {u"/safe /noui /nouninstall /delete 0 \"\\windows\\providerth.tsk\"", true,
         u"\\windows\\providerth.tsk", u"", true, true, false},
        {u"\\My Documents\\Lexora.cab", true, u"\\My Documents\\Lexora.cab", u"", false, false, true},
        {u"/NOUI /delete 1 \"\\Temp\\a b.cab\"", true, u"\\Temp\\a b.cab", u"", true, false, true},
        {u"/uninstall Talvero Lexora", true, u"", u"Talvero Lexora", false, false, true},
        {u"/uninstall \"Talvero Lexora\"", true, u"", u"Talvero Lexora", false, false, true},
        {u"/noui", false, u"", u"", false, false, false},
        {u"/bogus x.cab", false, u"", u"", false, false, false},
        {u"/delete x.cab", false, u"", u"", false, false, false},
        {u"/uninstall", false, u"", u"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(lx::ToUtf8(c.line));
        auto cmd = wceload::ParseCommandLine(c.line);
        ASSERT_EQ(cmd.has_value(), c.ok);
        if (!cmd) continue;
        EXPECT_EQ(cmd->package, c.package);
        EXPECT_EQ(cmd->appName, c.app);
        EXPECT_EQ(cmd->noUi, c.noUi);
        EXPECT_EQ(cmd->noUninstall, c.noUninstall);
        EXPECT_EQ(cmd->deletePackage, c.deletePackage);
    }
}

TEST(WceloadSetupDoc, DevicePathsStayInsideTheDevice) {
    struct Case {
        std::u16string path;
        bool safe;
    };
    // The root alone is allowed, being absolute with no bad component. The double backslash stands
    // for an empty component. The last path has 301 characters and is refused for its length
    // alone, since MAX_PATH is 260.
    const Case cases[] = {
        {u"\\Windows", true},
        {u"\\Program Files\\Talvero\\Lexora\\Loc", true},
        {u"\\", true},
        {u"Windows", false},
        {u"\\Windows\\..\\x", false},
        {u"\\.\\x", false},
        {u"\\a\\\\b", false},
        {u"C:\\Windows", false},
        {u"\\a/b", false},
        {u"\\a\\b*", false},
        {u"\\a\\b\x01", false},
        {u"\\" + std::u16string(300, u'a'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(wceload::IsSafeDevicePath(c.path), c.safe) << lx::ToUtf8(c.path);
}

TEST(WceloadSetupDoc, ExpandsMacrosAndKeepsRegistryTypes) {
    auto r = wceload::ParseSetupDoc(Doc(kStandardFiles + kRegistry, "000_wltest.dll"));
    // The message is evaluated only when the assertion fails. That matters, because std::get for
    // the error would throw on a document that was accepted.
    ASSERT_TRUE(std::holds_alternative<wceload::SetupDoc>(r)) << std::get<wceload::SetupDocError>(r).message;
    const auto& doc = std::get<wceload::SetupDoc>(r);
    EXPECT_EQ(doc.appName, u"Test App");
    EXPECT_EQ(doc.installDir, u"\\Program Files\\Test\\App");
    EXPECT_EQ(doc.setupDll, u"000_wltest.dll");
    // Folders, keys and values come in the order of the document, which the indexes below rely on:
    // values[1] is Count and values[2] is Blob.
    ASSERT_EQ(doc.folders.size(), 3u);
    EXPECT_EQ(doc.folders[1].path, u"\\Program Files\\Test\\App\\Loc");
    EXPECT_EQ(doc.folders[2].path, u"\\Windows");
    ASSERT_EQ(doc.keys.size(), 2u);
    EXPECT_EQ(doc.keys[0].root, HKEY_CURRENT_USER);
    EXPECT_EQ(doc.keys[0].values[1].type, DWORD(REG_DWORD));
    EXPECT_EQ(doc.keys[0].values[2].type, DWORD(REG_BINARY));
    // CheckSources returns an error or nothing, so false means that all sources were found. The
    // library's name is in upper case here to show that case is ignored; the second list leaves it
    // out and must be refused.
    EXPECT_FALSE(wceload::CheckSources(
        doc, {u"000_WLTEST.DLL", u"001_readme.txt", u"002_base.0405", u"003_wltool.dll"}));
    EXPECT_TRUE(wceload::CheckSources(doc, {u"001_readme.txt", u"002_base.0405", u"003_wltool.dll"}));
}

TEST(WceloadSetupDoc, ReadsTheEncodingADocumentDeclares) {
    auto doc = [](const std::string& decl, const std::string& appName) {
        return decl +
               "<wap-provisioningdoc><characteristic type=\"Install\"><parm name=\"AppName\" value=\"" +
               appName +
               "\"/><parm name=\"InstallDir\" value=\"%CE1%\\A\"/></characteristic></wap-provisioningdoc>";
    };
    auto decl = [](const std::string& encoding) {
        return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>";
    };
    // Every byte of the Latin-1 text is one UTF-16 unit.
    std::string utf16 = "\xff\xfe";
    // Follows the mark FF FE with each byte and a zero: A becomes 41 00 and 0xE9 becomes E9 00,
    // which is U+00E9. This document carries no declaration, so the mark alone tells its encoding.
    for (char c : doc("", "A\xe9")) utf16 += c, utf16 += '\0';
    struct Case {
        const char* what;
        std::string xml;
        std::u16string appName;  // empty: refused as malformed
    };
    // The accepted cases use bytes that mean different letters in different code pages: 0xE8 is
    // U+010D in windows-1250 but would be U+00E8 in Latin-1. Two refused cases contain nothing but
    // plain ASCII text, so it is the declared encoding itself that is turned down and not a byte
    // in the text.
    const Case cases[] = {
        {"ISO-8859-1", doc(decl("ISO-8859-1"), "Caf\xe9"), u"Caf\u00e9"},
        {"windows-1252", doc(decl("windows-1252"), "\x80\x9a\x8e"), u"\u20ac\u0161\u017d"},
        {"windows-1250", doc(decl("Windows-1250"), "\xe8\x9a"), u"\u010d\u0161"},
        {"ISO-8859-2", doc(decl("iso-8859-2"), "\xe8"), u"\u010d"},
        {"KOI8-R", doc(decl("KOI8-R"), "\xf0"), u"\u041f"},
        {"UTF-8 undeclared", doc("", "Caf\xc3\xa9"), u"Caf\u00e9"},
        {"UTF-16 with its byte order mark", utf16, u"A\u00e9"},
        {"UTF-8 declared, Latin-1 bytes", doc(decl("UTF-8"), "Caf\xe9"), u""},
        {"an encoding no one knows", doc(decl("x-no-such-code-page"), "A"), u""},
        {"a multibyte code page", doc(decl("Shift_JIS"), "A"), u""},
        {"a code page that moves the markup's letters", doc(decl("ibm-037"), "A"), u""},
        {"a byte US-ASCII lacks", doc(decl("US-ASCII"), "Caf\xe9"), u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = wceload::ParseSetupDoc(c.xml);
        if (c.appName.empty()) {
            ASSERT_TRUE(std::holds_alternative<wceload::SetupDocError>(r));
            EXPECT_EQ(std::get<wceload::SetupDocError>(r).kind, wceload::SetupDocError::Malformed);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<wceload::SetupDoc>(r))
            << std::get<wceload::SetupDocError>(r).message;
        EXPECT_EQ(std::get<wceload::SetupDoc>(r).appName, c.appName);
    }
}

TEST(WceloadSetupDoc, ADocumentOverTheLimitIsRefusedWithTheLimit) {
    // The root element is 22 characters, so the document is 22 bytes over the limit. Spaces after
    // the root are well-formed XML, which leaves the size as the reason to refuse it.
    const std::string xml = "<wap-provisioningdoc/>" + std::string(wceload::kMaxSetupDocSize, ' ');
    auto r = wceload::ParseSetupDoc(xml);
    ASSERT_TRUE(std::holds_alternative<wceload::SetupDocError>(r));
    EXPECT_EQ(std::get<wceload::SetupDocError>(r).message,
              "the document is too large: " + std::to_string(xml.size()) +
                  " bytes, the limit is 4194304 bytes (4 MiB)");
    // At the limit the size is no reason: the same padding one byte shorter parses on to its own fault.
    auto atLimit = wceload::ParseSetupDoc(xml.substr(0, wceload::kMaxSetupDocSize));
    // Cut to 4194304 bytes, the document is still refused, since it has no Install section, but no
    // longer for its size: the limit itself is allowed.
    ASSERT_TRUE(std::holds_alternative<wceload::SetupDocError>(atLimit));
    EXPECT_EQ(std::get<wceload::SetupDocError>(atLimit).message.find("too large"), std::string::npos);
}

// A device as the plan's checks see it, from a table of paths.
class TableDevice : public wceload::DeviceView {
  public:
    // Keys of both tables have to be written in lower case, because lookups go through Lower. An
    // entry with a capital letter would not be found, and the path would seem not to exist.
    std::map<std::u16string, DWORD> files;  // lower-case path -> attributes
    std::set<std::u16string> loaded;        // lower-case paths of modules in use
    std::optional<DWORD> Attributes(const std::u16string& path) const override {
        auto it = files.find(Lower(path));
        return it == files.end() ? std::nullopt : std::optional<DWORD>(it->second);
    }
    bool LoadedByRunningProcess(const std::u16string& path) const override {
        return loaded.count(Lower(path)) > 0;
    }
    // Changes ASCII letters alone, in line with EqualsNoCase; adding 32 turns A into a. Other
    // characters keep their case.
    static std::u16string Lower(std::u16string s) {
        for (char16_t& c : s)
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        return s;
    }
};

TEST(WceloadPlan, FoldersComeBeforeTheirFilesAndOnlyModulesInRomOrInUseAreRefused) {
    auto r = wceload::ParseSetupDoc(Doc(kStandardFiles + Files(Folder("%CE2%", {{"Notes.EXE", "004_n"},
                                                                                {"readme.txt", "005_r"},
                                                                                {"res.bin", "006_b"},
                                                                                {"prog.mui", "007_m"},
                                                                                {"other.dll", "008_o"}})),
                                        "000_wltest.dll"));
    ASSERT_TRUE(std::holds_alternative<wceload::SetupDoc>(r)) << std::get<wceload::SetupDocError>(r).message;
    const auto& doc = std::get<wceload::SetupDoc>(r);
    const wceload::InstallPlan plan = wceload::PlanInstall(doc, true);
    // Parents come before children and each folder appears once, although \Windows is named by
    // both sections. The plan is made from the document alone, so it also lists folders that a
    // device already has.
    EXPECT_EQ(plan.folders, (std::vector<std::u16string>{u"\\Program Files", u"\\Program Files\\Test",
                                                         u"\\Program Files\\Test\\App",
                                                         u"\\Program Files\\Test\\App\\Loc", u"\\Windows"}));
    // Three files of the standard package and five of the second section.
    ASSERT_EQ(plan.files.size(), 8u);
    EXPECT_EQ(plan.files[1].dest, u"\\Program Files\\Test\\App\\Loc\\base.0405");
    EXPECT_EQ(plan.files[1].source, u"002_base.0405");
    EXPECT_EQ(plan.setupLibrary, u"\\Windows\\AppMgr\\Test App.dll");
    EXPECT_TRUE(wceload::PlanInstall(doc, false).setupLibrary.empty()) << "no record, no kept library";

    TableDevice device;
    const DWORD rom = FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_READONLY;
    // Each entry tries one rule. notes.exe and prog.mui count as modules by their names, res.bin
    // by its attribute; readme.txt is in ROM but is no module, and other.dll is a module but
    // neither in ROM nor in use. The last two must not be reported.
    device.files = {{u"\\windows\\notes.exe", rom},
                    {u"\\windows\\readme.txt", rom},
                    {u"\\windows\\res.bin", rom | FILE_ATTRIBUTE_ROMMODULE},
                    {u"\\windows\\prog.mui", rom},
                    {u"\\windows\\other.dll", FILE_ATTRIBUTE_NORMAL},
                    {u"\\windows\\wltool.dll", FILE_ATTRIBUTE_NORMAL}};
    // The kept setup library is listed as loaded although the file table does not have it, so
    // being in use is enough for it to be reported.
    device.loaded = {u"\\windows\\wltool.dll", u"\\windows\\appmgr\\test app.dll"};
    std::vector<std::pair<wceload::ShadowedModule::Reason, std::u16string>> got;
    for (const auto& s : wceload::FindShadowedModules(plan, device)) got.emplace_back(s.reason, s.path);
    using R = wceload::ShadowedModule;
    // The result follows the plan's order, with the kept setup library last. Within the second
    // section the names are sorted with capitals first, which puts Notes.EXE ahead of prog.mui and
    // res.bin.
    EXPECT_EQ(got, (decltype(got){{R::RunningModule, u"\\Windows\\wltool.dll"},
                                  {R::RomModule, u"\\Windows\\Notes.EXE"},
                                  {R::RomModule, u"\\Windows\\prog.mui"},
                                  {R::RomModule, u"\\Windows\\res.bin"},
                                  {R::RunningModule, u"\\Windows\\AppMgr\\Test App.dll"}}));
    // The text groups by reason, ROM modules first, whereas the list above mixes the two:
    // wltool.dll is first there but comes after the ROM modules here. Within a group the plan's
    // order is kept.
    EXPECT_EQ(
        wceload::DescribeShadowed(wceload::FindShadowedModules(plan, device)),
        "the package would replace modules of the device's ROM: \\Windows\\Notes.EXE, \\Windows\\prog.mui, "
        "\\Windows\\res.bin; it would replace modules in use: \\Windows\\wltool.dll, "
        "\\Windows\\AppMgr\\Test App.dll");
}

}  // namespace
