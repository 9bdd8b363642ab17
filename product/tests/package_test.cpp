// The built package installed, reset into and removed on devices of the factory profiles with lxdev: the
// translations come out of the language folders the device takes, the init file's key dumps are imported,
// the keyboard's default skin and the help index are put in place, and the package carries every layout,
// skin, dictionary and script the product folder makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lxdev_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kInstallDir = "\\Program Files\\Talvero\\Lexora";
const fs::path kSource = LX_PRODUCT_SOURCE_DIR;

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string SourceFile(const fs::path& relative) { return lxdevtest::ReadHostFile(kSource / relative); }

// Registry exports end their lines with CR LF, as the platform's tools write them.
std::string WithoutCr(std::string s) {
    std::erase(s, '\r');
    return s;
}

class PackageTest : public lxdevtest::LxdevFixture {
  protected:
    void Install(const std::string& profile) {
        Ok({"create", "--profile", profile});
        Ok({"install", LX_PACKAGE});
    }
    void Remove() {
        Ok({"uninstall", "Talvero Lexora"});
        Ok({"reset"});
    }
    // The names `lxdev fs ls` lists in a folder (attributes, size, store, then the name, which may hold
    // blanks); nothing when the folder is missing.
    std::set<std::string> Names(const std::string& folder) {
        std::set<std::string> names;
        auto r = Lxdev({"fs", "ls", folder});
        if (r.code != 0) return names;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string attributes, size, store, name;
            fields >> attributes >> size >> store;
            std::getline(fields >> std::ws, name);
            if (!name.empty()) names.insert(name);
        }
        return names;
    }
    std::set<std::string> Translations() {
        std::set<std::string> out;
        for (const std::string& name : Names("\\Windows"))
            if (Lower(name).ends_with(".mui")) out.insert(name);
        return out;
    }
    std::string Titles() {
        fs::path script = dir_ / "titles.txt";
        std::ofstream(script) << "start notes.exe\ntext Notes\nstart ctlpnl.exe\ntext CtlPnl\n";
        return Ok({"session", script.string()});
    }
};

// mui\ serves every device; the shell's translations are in the folders of the models whose ROM holds the
// shell's resource library, so a device without it gets none. QVGA and QVGA L also check that the device's
// folder is found by its whole name, not by a prefix of another's.
TEST_F(PackageTest, TranslationsComeFromTheCommonFolderAndTheDevicesOwn) {
    struct Case {
        const char* profile;
        bool shellTranslated;
    } cases[] = {{"qvga", true}, {"qvga-l", true}, {"square", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        fs::remove_all(image_);
        Ok({"create", "--profile", c.profile});
        const std::set<std::string> before = Translations();
        Ok({"install", LX_PACKAGE});

        std::set<std::string> expected = before;
        for (const char* module : {"lxcpl.cpl", "notes.exe", "ctlpnl.exe", "shellres.dll"}) {
            if (std::string(module) == "shellres.dll" && !c.shellTranslated) continue;
            for (const char* lang : {"0405", "0407"}) expected.insert(std::string(module) + "." + lang + ".mui");
        }
        EXPECT_EQ(Translations(), expected);
        for (const std::string& name : Names(kInstallDir))
            EXPECT_FALSE(Lower(name).starts_with("mui")) << name << " is left in the install directory";

        // The install scheduled the Czech localization: after the reset the programs speak Czech.
        Ok({"reset"});
        EXPECT_EQ(Titles(), "Poznámky\nOvládací panely\n");

        Remove();
        EXPECT_EQ(Translations(), before) << "the removal leaves the translations it placed";
        EXPECT_EQ(Titles(), "Notes\nControl Panel\n");
    }
}

// The keys a registry line of the init file imports hold every value of their readable source, the input
// panel keyboard's current skin is the package's default skin, and the English help index is in \Windows
// from the install on, set aside for the Czech one while Czech is on; the removal takes the help back out.
TEST_F(PackageTest, TheInstallImportsTheKeyDumpsAndPlacesTheSkinAndTheHelp) {
    Install("qvga");

    std::istringstream reg(SourceFile("init/defaults.reg"));
    std::string key;
    int values = 0;
    std::string exported;
    for (std::string line; std::getline(reg, line);) {
        if (line.starts_with("[")) {
            key = line.substr(1, line.size() - 2);
            exported = WithoutCr(Ok({"reg", "export", key, "-"}));
        } else if (line.starts_with("\"")) {
            ++values;
            EXPECT_NE(exported.find("\n" + line + "\n"), std::string::npos) << key << ": " << line << "\n" << exported;
        }
    }
    EXPECT_GT(values, 0);

    const std::string thmcur = std::string(kInstallDir) + "\\thmcur";
    EXPECT_TRUE(Names("\\Windows").count("lxkbdth.lxt"));
    EXPECT_EQ(Ok({"fs", "cat", thmcur + "\\lxtheme.ini"}), SourceFile("skins/lxkbdblack96/lxtheme.ini"));

    const std::string english = SourceFile("Loc/0409/TalNls.htm"), czech = SourceFile("Loc/0405/TalNls.htm");
    EXPECT_EQ(Ok({"fs", "cat", "\\Windows\\TalNls.htm"}), english);
    EXPECT_TRUE(Names(std::string(kInstallDir) + "\\Help").empty()) << "the help files were moved, not copied";
    Ok({"reset"});
    EXPECT_EQ(Ok({"fs", "cat", "\\Windows\\TalNls.htm"}), czech);
    EXPECT_EQ(Ok({"fs", "cat", "\\Windows\\TalNls.0409.htm"}), english);

    Remove();
    for (const std::string& name : Names("\\Windows")) EXPECT_FALSE(Lower(name).starts_with("talnls")) << name;
    EXPECT_TRUE(Names(thmcur).empty());
}

// Every layout source, skin folder and localization script of the product folder is installed where the
// suite looks for it, and every dictionary a layout names is there.
TEST_F(PackageTest, ThePackageCarriesEveryLayoutSkinDictionaryAndScript) {
    Install("qvga");
    const std::string dir = kInstallDir;
    auto expectIn = [&](const std::string& folder, const std::set<std::string>& wanted) {
        std::set<std::string> have = Names(folder);
        for (const std::string& name : wanted) EXPECT_TRUE(have.count(name)) << name << " is not in " << folder;
    };

    std::set<std::string> layouts, skins, fullSkins, scripts;
    for (const auto& e : fs::directory_iterator(kSource / "layouts"))
        if (e.path().extension() == ".layout") layouts.insert(e.path().stem().string() + ".ppk");
    for (const auto& e : fs::directory_iterator(kSource / "skins")) {
        std::string name = e.path().filename().string();
        if (!e.is_directory() || !fs::exists(e.path() / "lxtheme.ini")) continue;
        (name.starts_with("lxfkbd") ? fullSkins : skins).insert(name + ".lxt");
    }
    for (const auto& e : fs::directory_iterator(kSource / "Loc"))
        if (e.is_regular_file() && e.path().extension() != ".txt" && e.path().extension() != ".md")
            scripts.insert(e.path().filename().string());
    scripts.insert("preload.txt");
    EXPECT_GE(layouts.size(), 3u);
    EXPECT_GE(skins.size(), 2u);
    EXPECT_GE(fullSkins.size(), 2u);
    EXPECT_GE(scripts.size(), 3u);
    expectIn(dir, layouts);
    expectIn(dir + "\\themes", skins);
    expectIn(dir + "\\LXFull\\themes", fullSkins);
    expectIn(dir + "\\Loc", scripts);
    for (const char* lang : {"0405", "0407", "0409"}) {
        std::set<std::string> files;
        for (const auto& e : fs::directory_iterator(kSource / "Loc" / lang)) files.insert(e.path().filename().string());
        expectIn(dir + "\\Loc\\" + lang, files);
    }

    std::istringstream keys(WithoutCr(Ok({"reg", "export", "HKCU\\SOFTWARE\\Talvero\\Lexora\\Layouts", "-"})));
    std::set<std::string> dicts;
    for (std::string line; std::getline(keys, line);)
        if (line.starts_with("\"Dict\"=\"")) dicts.insert(line.substr(8, line.size() - 9));
    EXPECT_GE(dicts.size(), 3u);
    expectIn(dir + "\\Suggest", dicts);
}

}  // namespace
