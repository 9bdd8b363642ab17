// The demo's report: stages in the order they happened, each with its lines and the screenshots taken
// during it; printed as they come, written as report.txt, and as index.html, one self-contained page
// (pictures embedded) for a person to look at instead of read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lxdev {

class DemoReport {
  public:
    // A heading line of its own ("install: ...") that starts a stage; printed at once when live.
    void Line(const std::string& text);
    // A section of many lines under a title ("files the package added or changed"), part of the stage.
    void Section(const std::string& title, const std::string& body);
    // A screenshot (a file in the report folder) and what it shows.
    void Shot(const std::string& file, const std::string& caption);

    // Print each line and section to stdout as it is added.
    void SetLive(bool live) { live_ = live; }

    std::string Text() const;
    // The page, with every screenshot read from outDir and embedded; a picture that cannot be read is
    // named as missing on the page.
    std::string Html(const std::filesystem::path& outDir, const std::string& title) const;

  private:
    struct Entry {
        enum Kind { kLine, kSection, kShot } kind;
        std::string a, b;
    };
    std::vector<Entry> entries_;
    bool live_ = false;
};

}  // namespace lxdev
