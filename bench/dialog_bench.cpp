// Dialogs: a dialog of 40 controls made from its template in memory and painted, and a property sheet of five
// pages opened and switched through every page, on the 240 x 320 screen (argument 0) and the 480 x 640 one
// (argument 1). Goal (release build): the 40-control dialog opened and painted in at most 5 ms on 480 x 640.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_device.h"
#include "lx/commctrl.h"
#include "lx/dialogs.h"
#include "lx/gdi.h"
#include "lx/user.h"

namespace {

using lxbench::BenchDevice;

lxbench::Screen ScreenOf(const benchmark::State& state) {
    return state.range(0) ? lxbench::kVga : lxbench::kQvga;
}

// A template of `rows` rows of a label, an edit and a check box, and a row of push buttons: the kind of
// form a settings page holds.
std::vector<uint8_t> FormTemplate(int controls, DWORD style) {
    std::vector<uint8_t> b;
    auto word = [&](WORD w) {
        b.push_back(uint8_t(w));
        b.push_back(uint8_t(w >> 8));
    };
    auto dword = [&](DWORD d) {
        word(WORD(d));
        word(WORD(d >> 16));
    };
    auto str = [&](const std::u16string& s) {
        for (char16_t c : s) word(c);
        word(0);
    };
    int rows = (controls + 2) / 3;
    dword(style | DS_SETFONT);
    dword(0);
    word(WORD(controls));
    word(0), word(0), word(136), word(WORD(8 + 12 * rows));
    word(0);
    word(0);
    str(u"Forty");
    word(8);
    str(u"Tahoma");
    for (int i = 0; i < controls; ++i) {
        while (b.size() % 4) b.push_back(0);
        int row = i / 3, kind = i % 3;
        static const WORD kClass[] = {0x82, 0x81, 0x80};
        static const DWORD kStyle[] = {0, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
                                       WS_TABSTOP | 3 /* auto check */};
        static const short kX[] = {4, 50, 100};
        static const short kW[] = {44, 46, 32};
        dword(WS_CHILD | WS_VISIBLE | kStyle[kind]);
        dword(0);
        word(WORD(kX[kind])), word(WORD(4 + 12 * row)), word(WORD(kW[kind])), word(10);
        word(WORD(1000 + i));
        word(0xFFFF), word(kClass[kind]);
        str(kind == 1   ? u"12"
            : kind == 0 ? u"Setting " + std::u16string(1, char16_t(u'A' + row % 26))
                        : u"On");
        word(0);
    }
    return b;
}

BOOL Quiet(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG;
}

void BM_DialogOpenAndPaint40(benchmark::State& state) {
    BenchDevice device(ScreenOf(state));
    device.Run([&] {
        std::vector<uint8_t> tmpl = FormTemplate(40, WS_POPUP | WS_VISIBLE);
        for (auto _ : state) {
            HWND dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()),
                                                  nullptr, Quiet, 0);
            UpdateWindow(dlg);
            state.PauseTiming();
            if (!dlg || !GetDlgItem(dlg, 1039)) state.SkipWithError("the dialog lacks controls");
            DestroyWindow(dlg);
            state.ResumeTiming();
        }
    });
}
BENCHMARK(BM_DialogOpenAndPaint40)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Each page moves the sheet on to the next one as it becomes active, and the last one presses Done, so that
// one PropertySheetW call opens the sheet, makes and shows all five pages and closes it.
void BM_SheetOpenAndSwitch5(benchmark::State& state) {
    BenchDevice device(ScreenOf(state));
    device.Run([&] {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        std::vector<uint8_t> tmpl = FormTemplate(12, DS_CONTROL | WS_CHILD);
        struct Page {
            static BOOL Proc(HWND page, UINT msg, WPARAM, LPARAM lp) {
                if (msg == WM_INITDIALOG) {
                    SetWindowLongW(page, GWL_USERDATA, reinterpret_cast<PROPSHEETPAGEW*>(lp)->lParam);
                    return TRUE;
                }
                if (msg != WM_NOTIFY || reinterpret_cast<NMHDR*>(lp)->code != PSN_SETACTIVE) return FALSE;
                // Shown: on to the next page, or Done after the last one.
                HWND sheet = GetParent(page);
                LONG_PTR index = GetWindowLongW(page, GWL_USERDATA);
                if (index < 4)
                    PostMessageW(sheet, PSM_SETCURSEL, WPARAM(index + 1), 0);
                else
                    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
                return FALSE;
            }
        };
        int64_t sheets = 0;
        for (auto _ : state) {
            HPROPSHEETPAGE pages[5];
            for (int i = 0; i < 5; ++i) {
                PROPSHEETPAGEW psp{};
                psp.dwSize = sizeof psp;
                psp.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
                psp.pResource = reinterpret_cast<LPCDLGTEMPLATE>(tmpl.data());
                psp.pszTitle = u"Page";
                psp.pfnDlgProc = Page::Proc;
                psp.lParam = i;
                pages[i] = CreatePropertySheetPageW(&psp);
            }
            PROPSHEETHEADERW h{};
            h.dwSize = sizeof h;
            h.dwFlags = PSH_MAXIMIZE;
            h.pszCaption = u"Sheet";
            h.nPages = 5;
            h.phpage = pages;
            if (PropertySheetW(&h) == 1) ++sheets;
        }
        if (sheets != int64_t(state.iterations())) state.SkipWithError("a sheet did not reach Done");
    });
}
BENCHMARK(BM_SheetOpenAndSwitch5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
