/*
 * Collects the stages of a demo run as one ordered list of entries and renders that list in two
 * forms, plain text and a single HTML page. Line, Section and Shot only append to the list, and
 * the first two also echo to stdout when live. Text and Html walk the list without changing it, so
 * either can be called at any point and again later. Picture files are opened only while Html
 * runs, so they must be in the output folder by then. Escape guards the text put into the page,
 * and Base64 carries the picture bytes.
 */
#include "demo_report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace lxdev {

namespace {

// Three bytes become four digits of six bits each, so "Man" gives "TWFu". A tail of one or two
// bytes is padded with '=' to a full group: "M" gives "TQ==" and "Ma" gives "TWE=".
std::string Base64(const std::string& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The uint8_t casts matter where char is signed: a byte such as 0x89 would otherwise be
        // sign-extended and spoil the bits above it.
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        // No mask is needed here, since v holds at most 24 bits and the shift leaves six.
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Report text holds device paths, registry data and log lines: all of it is shown, none of it is markup.
std::string Escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Written into the page as it stands. The class names must match those that Html and kScript
// write: stage, shots and missing.
constexpr const char kStyle[] = R"(
body { font-family: sans-serif; margin: 1.5em auto; max-width: 70em; padding: 0 1em; color: #222; }
h1 { font-size: 1.5em; }
p.stage { margin: .35em 0; font-family: monospace; white-space: pre-wrap; }
.shots { display: flex; flex-wrap: wrap; gap: 1em; margin: 1em 0; }
figure { margin: 0; border: 1px solid #ccc; padding: .5em; background: #f7f7f7; }
figure img { display: block; image-rendering: pixelated; }
figcaption { max-width: 30em; font-size: .9em; margin-top: .4em; }
details { margin: .6em 0; }
summary { cursor: pointer; font-weight: bold; }
pre { background: #f4f4f4; padding: .6em; overflow-x: auto; font-size: .85em; }
.missing { color: #b00; font-weight: bold; }
)";

// Marks the page once every picture has loaded or failed, and names the failures, so that a broken
// picture cannot pass for a shown one.
constexpr const char kScript[] = R"(
window.addEventListener('load', function () {
  var imgs = document.querySelectorAll('figure img'), shown = 0;
  imgs.forEach(function (img) {
    if (img.complete && img.naturalWidth > 0) { shown++; return; }
    var note = document.createElement('div');
    note.className = 'missing';
    note.textContent = 'this picture did not load';
    img.parentNode.insertBefore(note, img);
  });
  document.body.setAttribute('data-pictures', shown + '/' + imgs.length);
});
)";

}  // namespace

void DemoReport::Line(const std::string& text) {
    entries_.push_back({Entry::kLine, text, {}});
    // Flushed at once, so that a stage is seen when it starts even if stdout is a pipe or a file.
    if (live_) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
}

// The body is stored and printed as it comes, so it has to end with its own newline or the next
// output joins its last line.
void DemoReport::Section(const std::string& title, const std::string& body) {
    entries_.push_back({Entry::kSection, title, body});
    if (live_) {
        std::printf("\n%s:\n%s", title.c_str(), body.c_str());
        std::fflush(stdout);
    }
}

// Keeps only the file name and caption, and prints nothing even when live.
void DemoReport::Shot(const std::string& file, const std::string& caption) {
    entries_.push_back({Entry::kShot, file, caption});
}

// Screenshots are left out. A section puts a blank line before its title, and afterSection adds
// one before a line that follows a section, so the body does not run into the next stage.
std::string DemoReport::Text() const {
    std::string out;
    bool afterSection = false;
    for (const Entry& e : entries_) {
        if (e.kind == Entry::kLine) {
            if (afterSection) out += "\n";
            out += e.a + "\n";
            afterSection = false;
        } else if (e.kind == Entry::kSection) {
            out += "\n" + e.a + ":\n" + e.b;
            afterSection = true;
        }
    }
    return out;
}

std::string DemoReport::Html(const std::filesystem::path& outDir, const std::string& title) const {
    std::ostringstream page;
    page << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" << Escape(title)
         << "</title>\n<style>" << kStyle << "</style>\n<script>" << kScript << "</script>\n</head><body>\n<h1>"
         << Escape(title) << "</h1>\n";
    bool inShots = false;
    for (const Entry& e : entries_) {
        // Neighbouring shots share one row; the first entry of another kind closes it.
        if (e.kind != Entry::kShot && inShots) {
            page << "</div>\n";
            inShots = false;
        }
        if (e.kind == Entry::kLine) {
            page << "<p class=\"stage\">" << Escape(e.a) << "</p>\n";
        } else if (e.kind == Entry::kSection) {
            // Long lists start folded, so that the screenshots further down are found without scrolling.
            size_t lines = size_t(std::count(e.b.begin(), e.b.end(), '\n'));
            // Lines are counted by newlines: a body with 12 starts open, one with 13 starts
            // folded.
            page << "<details" << (lines <= 12 ? " open" : "") << "><summary>" << Escape(e.a) << " (" << lines
                 << (lines == 1 ? " line" : " lines") << ")</summary><pre>" << Escape(e.b) << "</pre></details>\n";
        } else {
            if (!inShots) page << "<div class=\"shots\">\n";
            inShots = true;
            std::ifstream in(outDir / e.a, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            page << "<figure>";
            // An empty file counts as missing too, as it would embed as a broken picture.
            if (!in || bytes.str().empty())
                page << "<div class=\"missing\">" << Escape(e.a) << " is missing</div>";
            else
                page << "<img alt=\"" << Escape(e.a) << "\" src=\"data:image/png;base64," << Base64(bytes.str())
                     << "\">";
            page << "<figcaption><b>" << Escape(e.a) << "</b>: " << Escape(e.b) << "</figcaption></figure>\n";
        }
    }
    // A report that ends with a shot still has its row open here.
    if (inShots) page << "</div>\n";
    page << "</body></html>\n";
    return page.str();
}

}  // namespace lxdev
