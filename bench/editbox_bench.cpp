// The keyboard's edit box: one keystroke (WM_CHAR and the repaint it causes), on the 480 x 640 screen at
// 192 dpi with the box where the module puts it and its edit font.
// Goals (release build): into a box of 10 000 characters at most 2 ms a keystroke, so at most 4 ms an
// iteration (a letter and its Backspace); into a box of 100 000 characters at most 0.1 ms a keystroke, and
// at most 1.5 times a keystroke into a box of 1 000 characters measured side by side in the same run
// (ratio_100k_1k), so that a keystroke's cost does not grow with the text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "bench_device.h"
#include "editbox.h"
#include "kernel/device.h"
#include "lx/edit.h"
#include "lx/gdi.h"
#include "lx/user.h"
#include "module_state.h"

namespace {

namespace fs = std::filesystem;
using lxbench::BenchDevice;
using Clock = std::chrono::steady_clock;

std::u16string Words(size_t length) {
    static const std::u16string words = u"lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    std::u16string text;
    while (text.size() < length) text += words;
    text.resize(length);
    return text;
}

// A host window with one edit box placed as the module places it for the orientation index (1 on a
// portrait screen, 0 on a landscape one), holding text, its caret at the start or the end.
struct Box {
    HWND host = nullptr;
    HWND box = nullptr;
    HFONT font = nullptr;

    Box(int orientation, const std::u16string& text, bool atStart) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = lxkfull::kHostClass;
        RegisterClassW(&wc);
        host = CreateWindowExW(0, lxkfull::kHostClass, lxkfull::kHostTitle, WS_POPUP | WS_VISIBLE, 0, 0, 480,
                               640, nullptr, nullptr, nullptr, nullptr);
        // The design rectangle 56, 4, 198 x 40 scaled to the 640 x 480 keyboard plane.
        const bool turned = orientation == 1;
        const DWORD style = turned ? 0x50805044 : 0x50801044;
        box = turned ? CreateWindowExW(0, lxkfull::kEditBoxClass, u"", style, 8, 640 - 112 - 396, 80, 396,
                                       host, nullptr, nullptr, nullptr)
                     : CreateWindowExW(0, lxkfull::kEditBoxClass, u"", style, 112, 8, 396, 80, host, nullptr,
                                       nullptr, nullptr);
        LOGFONTW lf{};
        lf.lfHeight = -51;  // 19 points at 192 dpi
        std::u16string face = u"Tahoma";
        face.copy(lf.lfFaceName, face.size());
        font = CreateFontIndirectW(&lf);
        SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
        SetFocus(box);
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        UpdateWindow(host);
        UpdateWindow(box);
        if (!atStart) {
            SendMessageW(box, EM_SETSEL, 0, -1);
            SendMessageW(box, WM_KEYDOWN, VK_RIGHT, 0);  // drops the selection, caret at the end
        }
        UpdateWindow(box);
    }
    ~Box() {
        DestroyWindow(host);
        DeleteObject(font);
    }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    // A letter and the Backspace that takes it back, each painted.
    void TypeAndTakeBack() const {
        SendMessageW(box, WM_CHAR, u'a', 0);
        UpdateWindow(box);
        SendMessageW(box, WM_CHAR, 8, 0);
        UpdateWindow(box);
    }
    size_t Length() const { return size_t(SendMessageW(box, WM_GETTEXTLENGTH, 0, 0) - 1); }
};

// state.range(0): 0 caret at the end, 1 caret at the start. state.range(1): the orientation index.
void BM_KeystrokeInto10000(benchmark::State& state) {
    BenchDevice device(lxbench::kVga);
    device.Run([&] {
        lxkfull::RegisterEditBoxClass(nullptr);
        const std::u16string text = Words(10000);
        Box box(int(state.range(1)), text, state.range(0) == 1);
        for (auto _ : state) box.TypeAndTakeBack();
        if (box.Length() != text.size()) state.SkipWithError("the text changed");
    });
    // Two keystrokes an iteration: the typed letter and the Backspace that takes it back.
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeystrokeInto10000)
    ->ArgNames({"at_start", "orientation"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A box of 100 000 characters beside one of 1 000: each iteration types a letter and its Backspace into
// both, the box typed into having the focus, as it would. Counters: microseconds a keystroke into each and
// their ratio. state.range(0) and state.range(1) as above.
void BM_Keystroke100kVs1k(benchmark::State& state) {
    BenchDevice device(lxbench::kVga);
    device.Run([&] {
        lxkfull::RegisterEditBoxClass(nullptr);
        const std::u16string shortText = Words(1000), longText = Words(100000);
        const int orientation = int(state.range(1));
        const bool atStart = state.range(0) == 1;
        Box shortBox(orientation, shortText, atStart);
        Box longBox(orientation, longText, atStart);
        double shortUs = 0, longUs = 0;
        auto timed = [](const Box& box) {
            SetFocus(box.box);
            UpdateWindow(box.box);
            const auto start = Clock::now();
            box.TypeAndTakeBack();
            return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        };
        for (auto _ : state) {
            shortUs += timed(shortBox);
            longUs += timed(longBox);
        }
        if (shortBox.Length() != shortText.size() || longBox.Length() != longText.size())
            state.SkipWithError("the text changed");
        const double keys = 2.0 * double(state.iterations());
        if (keys > 0) {
            state.counters["key_us_1k"] = shortUs / keys;
            state.counters["key_us_100k"] = longUs / keys;
            state.counters["ratio_100k_1k"] = longUs / shortUs;
        }
    });
}
BENCHMARK(BM_Keystroke100kVs1k)
    ->ArgNames({"at_start", "orientation"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
