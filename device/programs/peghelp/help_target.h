// What a help request names: the page's device path and the topic (an anchor in it), out of the forms the
// viewer is started with and its pages link with: "file:NAME.htm#topic", "NAME.htm", "\Folder\NAME.htm#t".
#pragma once

#include <optional>
#include <string>

namespace peghelp {

struct HelpTarget {
    std::u16string path;   // a device path; empty for a link within the page
    std::u16string topic;  // the anchor without '#', spaces and all; empty for the top of the page
};

// Reads a target. A bare name is looked for in `folder` ("\Windows" for the command line, the page's own
// folder for a link; "file:" names always mean \Windows). Nullopt for what is no help page: another scheme
// ("http:", "mailto:"), or an empty name.
std::optional<HelpTarget> ParseHelpTarget(std::u16string_view text, std::u16string_view folder);

// The folder of a device path, without the last backslash ("\Windows" for "\Windows\a.htm").
std::u16string FolderOf(std::u16string_view path);

}  // namespace peghelp
