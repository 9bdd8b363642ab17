// The HTML view: a help page of 50 KB (headings, paragraphs with links and emphasis, lists and a table)
// handed to the view and laid out, as the help viewer does with DTM_ADDTEXT and DTM_ENDOFSOURCE, on the
// 240 x 320 and the 480 x 640 screen. Goal (release build): at most 30 ms a page.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_device.h"
#include "lx/htmlview.h"
#include "lx/user.h"

namespace {

using lxbench::BenchDevice;

// A page like the product's help, grown to `bytes`: topics of a heading, prose with inline markup and
// links, a list and now and then a small table.
std::string HelpPage(size_t bytes) {
    static const char* words[] = {"keyboard", "layout",   "letters", "language", "suggest",
                                  "words",    "settings", "device",  "symbols",  "digits",
                                  "tap",      "hold",     "screen",  "input",    "panel"};
    std::string page = "<html><head><title>Help</title><style>h3 { color: #c00000 }</style></head><body>";
    unsigned seed = 7;
    auto word = [&] {
        seed = seed * 1103515245u + 12345u;
        return std::string(words[(seed >> 16) % (sizeof words / sizeof *words)]);
    };
    for (int topic = 0; page.size() < bytes; ++topic) {
        page += "<a name=\"Topic " + std::to_string(topic) + "\"></a><h3>Topic " + std::to_string(topic) +
                "</h3>";
        for (int p = 0; p < 3; ++p) {
            page += "<p>";
            for (int w = 0; w < 40; ++w) {
                if (w % 13 == 5)
                    page += "<a href=\"#Topic " + std::to_string(topic + 1) + "\">" + word() + "</a> ";
                else if (w % 17 == 3)
                    page += "<b>" + word() + "</b> ";
                else
                    page += word() + " ";
            }
            page += "</p>";
        }
        page +=
            "<ul><li>" + word() + " " + word() + "</li><li>" + word() + "</li><li>" + word() + "</li></ul>";
        if (topic % 4 == 0)
            page += "<table border=1><tr><td>" + word() + "</td><td>" + word() + "</td></tr><tr><td>" +
                    word() + "</td><td>" + word() + "</td></tr></table>";
    }
    page += "</body></html>";
    return page;
}

void BM_LayOutAHelpPageOf50K(benchmark::State& state) {
    const lxbench::Screen screen = state.range(0) == 0 ? lxbench::kQvga : lxbench::kVga;
    BenchDevice device(screen);
    const std::string page = HelpPage(50 * 1024);
    device.Run([&] {
        if (!InitHTMLControl(nullptr)) {
            state.SkipWithError("InitHTMLControl failed");
            return;
        }
        HWND view = CreateWindowExW(0, DISPLAYCLASS, u"", WS_POPUP | WS_VISIBLE | WS_VSCROLL, 0, 0,
                                    screen.width, screen.height, nullptr, nullptr, nullptr, nullptr);
        if (!view) {
            state.SkipWithError("no view");
            return;
        }
        for (auto _ : state) {
            // Dropping the page before is not part of laying this one out.
            state.PauseTiming();
            SendMessageW(view, DTM_CLEAR, 0, 0);
            state.ResumeTiming();
            SendMessageW(view, DTM_ADDTEXT, FALSE, reinterpret_cast<LPARAM>(page.c_str()));
            SendMessageW(view, DTM_ENDOFSOURCE, 0, 0);
        }
        // The page was laid out: its last topic is there to scroll to.
        if (!SendMessageW(view, DTM_ANCHOR, 0, reinterpret_cast<LPARAM>("Topic 40")))
            state.SkipWithError("the page was not laid out");
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
        DestroyWindow(view);
    });
}
BENCHMARK(BM_LayOutAHelpPageOf50K)->Arg(0)->Arg(1)->ArgName("vga")->Unit(benchmark::kMillisecond);

}  // namespace
