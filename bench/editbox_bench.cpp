// The keyboard's edit box: one keystroke (WM_CHAR and the repaint it causes) into a box that holds 10 000
// characters, on the 480 x 640 screen at 192 dpi with the box where the module puts it and its edit font.
// Goal (release build): at most 2 ms a keystroke, so at most 4 ms an iteration (a letter and its Backspace).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "editbox.h"
#include "bench_device.h"
#include "kernel/device.h"
#include "lx/edit.h"
#include "lx/gdi.h"
#include "lx/user.h"
#include "module_state.h"

namespace {

namespace fs = std::filesystem;
using lxbench::BenchDevice;

std::u16string Words(size_t length) {
    static const std::u16string words = u"lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    std::u16string text;
    while (text.size() < length) text += words;
    text.resize(length);
    return text;
}

// state.range(0): 0 caret at the end, 1 caret at the start. state.range(1): the box's orientation index
// as the module uses it on a portrait screen (1) or a landscape one (0).
void BM_KeystrokeInto10000(benchmark::State& state) {
    BenchDevice device(lxbench::kVga);
    const bool atStart = state.range(0) == 1;
    const int orientation = int(state.range(1));
    device.Run([&] {
        lxkfull::RegisterEditBoxClass(nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = lxkfull::kHostClass;
        RegisterClassW(&wc);
        HWND host = CreateWindowExW(0, lxkfull::kHostClass, lxkfull::kHostTitle, WS_POPUP | WS_VISIBLE, 0, 0,
                                    480, 640, nullptr, nullptr, nullptr, nullptr);
        // The design rectangle 56, 4, 198 x 40 scaled to the 640 x 480 keyboard plane.
        const bool turned = orientation == 1;
        const DWORD style = turned ? 0x50805044 : 0x50801044;
        HWND box = turned ? CreateWindowExW(0, lxkfull::kEditBoxClass, u"", style, 8, 640 - 112 - 396, 80,
                                            396, host, nullptr, nullptr, nullptr)
                          : CreateWindowExW(0, lxkfull::kEditBoxClass, u"", style, 112, 8, 396, 80, host,
                                            nullptr, nullptr, nullptr);
        LOGFONTW lf{};
        lf.lfHeight = -51;  // 19 points at 192 dpi
        std::u16string face = u"Tahoma";
        face.copy(lf.lfFaceName, face.size());
        HFONT font = CreateFontIndirectW(&lf);
        SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
        SetFocus(box);
        const std::u16string text = Words(10000);
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        UpdateWindow(host);
        UpdateWindow(box);
        if (!atStart) {
            SendMessageW(box, EM_SETSEL, 0, -1);
            SendMessageW(box, WM_KEYDOWN, VK_RIGHT, 0);  // drops the selection, caret at the end
        }
        UpdateWindow(box);
        for (auto _ : state) {
            SendMessageW(box, WM_CHAR, u'a', 0);
            UpdateWindow(box);
            SendMessageW(box, WM_CHAR, 8, 0);
            UpdateWindow(box);
        }
        if (SendMessageW(box, WM_GETTEXTLENGTH, 0, 0) != LRESULT(text.size() + 1))
            state.SkipWithError("the text changed");
        DestroyWindow(host);
        DeleteObject(font);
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

}  // namespace
