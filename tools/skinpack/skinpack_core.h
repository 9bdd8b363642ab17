// The skin packer's two jobs as functions: packing a folder into a package, and checking a package against
// what the theme package reader will extract and what a keyboard skin needs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace skinpack {

struct PackResult {
    bool ok = false;
    std::vector<std::string> messages;  // errors when not ok, else notes on what was left out
    std::vector<std::string> packed;    // entry names in archive order
};

// Packs the top-level files of folder into out: lxtheme.ini first, then the others by name, all deflated.
// Refuses a folder without lxtheme.ini and names the reader would not extract; subfolders are left out.
PackResult Pack(const std::filesystem::path& folder, const std::filesystem::path& out);

struct CheckResult {
    bool opened = false;
    std::vector<std::string> findings;   // one line per problem; none for a good package
    std::vector<std::string> extracted;  // names the reader would extract
};

// Walks the package as the reader does and lists what it would skip and why, where extraction would stop,
// whether the descriptor is there and which keys of a keyboard skin it lacks.
CheckResult Check(const std::filesystem::path& package);

}  // namespace skinpack
