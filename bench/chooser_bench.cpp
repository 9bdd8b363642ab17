// The applet's file and folder chooser filling one folder of 2 000 files into its tree (programs and links,
// all of which the filter ".exe,.lnk" lets through, each with the system's small icon, sorted), on the 240 x 320 screen (argument 0) and the 480 x 640 one (argument 1).
// Goal (release build): a fill at most 50 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_device.h"
#include "chooser.h"
#include "lx/commctrl.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/user.h"

namespace {

using lxbench::BenchDevice;

lxbench::Screen ScreenOf(const benchmark::State& state) {
    return state.range(0) ? lxbench::kVga : lxbench::kQvga;
}

constexpr const char16_t* kFolder = u"\\Bench";

// 2 000 files, half programs and half links, made in no order of their names.
void MakeFolder() {
    CreateDirectoryW(kFolder, nullptr);
    for (int i = 0; i < 2000; ++i) {
        const char* ext = i % 2 ? ".exe" : ".lnk";
        const std::string name = "\\file" + std::to_string((i * 7919) % 2000) + "_" + std::to_string(i % 2) + ext;
        const std::u16string path = std::u16string(kFolder) + std::u16string(name.begin(), name.end());
        HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
}

void BM_ChooserFill2000(benchmark::State& state) {
    const lxbench::Screen screen = ScreenOf(state);
    BenchDevice device(screen);
    device.Run([&] {
        MakeFolder();
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_TREEVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        for (auto _ : state) {
            state.PauseTiming();
            HWND tree = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_POPUP | WS_VISIBLE | TVS_HASLINES | TVS_HASBUTTONS,
                                        0, 23, screen.width, screen.height - 70, nullptr, nullptr, nullptr, nullptr);
            TVINSERTSTRUCTW in{};
            in.hParent = TVI_ROOT;
            in.hInsertAfter = TVI_LAST;
            in.item.mask = TVIF_TEXT;
            in.item.pszText = const_cast<char16_t*>(u" Bench");
            HTREEITEM parent = TreeView_InsertItem(tree, &in);
            state.ResumeTiming();
            const int added = lxcpl::FillChooserFolder(tree, parent, kFolder, u".exe,.lnk");
            TreeView_Expand(tree, parent, TVE_EXPAND);
            UpdateWindow(tree);
            state.PauseTiming();
            if (added != 2000) state.SkipWithError("items missing");
            DestroyWindow(tree);
            state.ResumeTiming();
        }
    });
}
BENCHMARK(BM_ChooserFill2000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
