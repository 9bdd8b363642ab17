// The Keyboard options page of the settings sheet: the input panel keyboard's auto-repeat rate and delay
// and the recognizer's timing, each a track bar from 1 to 5.
#include <memory>

#include "cpl_keys.h"
#include "lx/aygshell.h"
#include "lx/commctrl_trackbar.h"
#include "lx/controls.h"
#include "lx/imaging.h"
#include "lxcpl_res.h"
#include "pages.h"
#include "pages67_res.h"

namespace lxcpl {

namespace {

constexpr DWORD kLowest = 1, kHighest = 5, kDefault = 2;

// A track bar, the value it stores, and the label and end pictures that go with it.
struct Track {
    int bar;
    const char16_t* value;
    int label, min, max;
};
constexpr Track kTracks[] = {
    {IDC_OPT_KBDRATE, u"KbdRate", IDC_OPT_KBDRATE_LABEL, IDC_OPT_KBDRATE_MIN, IDC_OPT_KBDRATE_MAX},
    {IDC_OPT_KBDDELAY, u"KbdDelay", IDC_OPT_KBDDELAY_LABEL, IDC_OPT_KBDDELAY_MIN, IDC_OPT_KBDDELAY_MAX},
    {IDC_OPT_RECODELAY, u"RecoTimeout", IDC_OPT_RECODELAY_LABEL, IDC_OPT_RECODELAY_MIN, IDC_OPT_RECODELAY_MAX},
    {IDC_OPT_RECORATE, u"RecoRate", IDC_OPT_RECORATE_LABEL, IDC_OPT_RECORATE_MIN, IDC_OPT_RECORATE_MAX},
};

struct OptionsPage : PageObject {
    using PageObject::PageObject;
    ~OptionsPage() override {
        for (const Track& t : kTracks)
            for (int id : {t.min, t.max})
                if (HWND picture = dialog ? GetDlgItem(dialog, id) : nullptr)
                    SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, 0);
        if (minPicture) DeleteObject(minPicture);
        if (maxPicture) DeleteObject(maxPicture);
    }
    void Load();
    void Save() override;

    HBITMAP minPicture = nullptr;
    HBITMAP maxPicture = nullptr;
};

void OptionsPage::Load() {
    const bool hiRes = State().hiRes;
    minPicture = SHLoadImageResource(instance, hiRes ? IDB_TRACK_MIN_HI : IDB_TRACK_MIN);
    maxPicture = SHLoadImageResource(instance, hiRes ? IDB_TRACK_MAX_HI : IDB_TRACK_MAX);
    CplKey options(HKEY_CURRENT_USER, kOptionsKey);
    for (const Track& t : kTracks) {
        SendMessageW(GetDlgItem(dialog, t.min), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(minPicture));
        SendMessageW(GetDlgItem(dialog, t.max), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(maxPicture));
        HWND bar = GetDlgItem(dialog, t.bar);
        SendMessageW(bar, TBM_SETRANGE, FALSE, MAKELPARAM(kLowest, kHighest));
        // A stored number outside the bar's range shows the default, so that saving stores a valid one.
        DWORD v = options.DwordOr(t.value, kDefault);
        if (v < kLowest || v > kHighest) v = kDefault;
        SendMessageW(bar, TBM_SETPOS, TRUE, LPARAM(v));
    }
    // The recognizer's rate is kept but not offered.
    const Track& rate = kTracks[3];
    for (int id : {rate.bar, rate.label, rate.min, rate.max}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
}

void OptionsPage::Save() {
    CplKey options(HKEY_CURRENT_USER, kOptionsKey);
    for (const Track& t : kTracks) {
        const LRESULT pos = SendMessageW(GetDlgItem(dialog, t.bar), TBM_GETPOS, 0, 0);
        options.SetDword(t.value, pos >= LRESULT(kLowest) && pos <= LRESULT(kHighest) ? DWORD(pos) : kDefault);
    }
}

}  // namespace

BOOL OptionsPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG: {
            InitPageDialog(dialog);
            auto* page =
                static_cast<OptionsPage*>(AttachPage(std::make_unique<OptionsPage>(dialog, kPageOptions)));
            DrawFrame(*page, IDB_HEADER1, IDC_OPT_TITLE, true);
            EmphasiseLabel(*page, IDC_OPT_KEYBOARD, 13);
            EmphasiseLabel(*page, IDC_OPT_RECOGNIZER, 13);
            page->Load();
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            return FrameColorStatic(PageInSlot(kPageOptions), wp, lp);
        default:
            return FALSE;
    }
}

}  // namespace lxcpl
