// The four upper rows of the panel keyboards (digits and the three letter rows, US QWERTY), shared by the
// platform keyboard and the product's input-method stand-in, which differ only in their bottom row.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>

#include "lx/base.h"
#include "lx/user.h"

namespace sipim {

enum class Kind { Char, Shift, Caps, Ctrl, Alt, Key, Space };

struct KeyDef {
    const char16_t* label;  // shown; for a character key the unshifted character is shown instead
    char16_t normal, shifted;
    BYTE vk;
    Kind kind;
    int width;  // in half keys; each row is 30 half keys wide
    bool extended = false;
};

inline constexpr int kRows = 5;
inline constexpr int kRowUnits = 30;

#define CH(n, s, vk) \
    { nullptr, n, s, vk, Kind::Char, 2 }
inline constexpr KeyDef kRow0[] = {CH(u'`', u'~', VK_OEM_3),    CH(u'1', u'!', '1'),
                                   CH(u'2', u'@', '2'),         CH(u'3', u'#', '3'),
                                   CH(u'4', u'$', '4'),         CH(u'5', u'%', '5'),
                                   CH(u'6', u'^', '6'),         CH(u'7', u'&', '7'),
                                   CH(u'8', u'*', '8'),         CH(u'9', u'(', '9'),
                                   CH(u'0', u')', '0'),         CH(u'-', u'_', VK_OEM_MINUS),
                                   CH(u'=', u'+', VK_OEM_PLUS), {u"Bksp", 0, 0, VK_BACK, Kind::Key, 4}};
inline constexpr KeyDef kRow1[] = {{u"Tab", 0, 0, VK_TAB, Kind::Key, 3},
                                   CH(u'q', u'Q', 'Q'),
                                   CH(u'w', u'W', 'W'),
                                   CH(u'e', u'E', 'E'),
                                   CH(u'r', u'R', 'R'),
                                   CH(u't', u'T', 'T'),
                                   CH(u'y', u'Y', 'Y'),
                                   CH(u'u', u'U', 'U'),
                                   CH(u'i', u'I', 'I'),
                                   CH(u'o', u'O', 'O'),
                                   CH(u'p', u'P', 'P'),
                                   CH(u'[', u'{', VK_OEM_4),
                                   CH(u']', u'}', VK_OEM_6),
                                   {nullptr, u'\\', u'|', VK_OEM_5, Kind::Char, 3}};
inline constexpr KeyDef kRow2[] = {{u"CAP", 0, 0, VK_CAPITAL, Kind::Caps, 4},
                                   CH(u'a', u'A', 'A'),
                                   CH(u's', u'S', 'S'),
                                   CH(u'd', u'D', 'D'),
                                   CH(u'f', u'F', 'F'),
                                   CH(u'g', u'G', 'G'),
                                   CH(u'h', u'H', 'H'),
                                   CH(u'j', u'J', 'J'),
                                   CH(u'k', u'K', 'K'),
                                   CH(u'l', u'L', 'L'),
                                   CH(u';', u':', VK_OEM_1),
                                   CH(u'\'', u'"', VK_OEM_7),
                                   {u"Enter", 0, 0, VK_RETURN, Kind::Key, 4}};
inline constexpr KeyDef kRow3[] = {{u"Shift", 0, 0, VK_SHIFT, Kind::Shift, 5},
                                   CH(u'z', u'Z', 'Z'),
                                   CH(u'x', u'X', 'X'),
                                   CH(u'c', u'C', 'C'),
                                   CH(u'v', u'V', 'V'),
                                   CH(u'b', u'B', 'B'),
                                   CH(u'n', u'N', 'N'),
                                   CH(u'm', u'M', 'M'),
                                   CH(u',', u'<', VK_OEM_COMMA),
                                   CH(u'.', u'>', VK_OEM_PERIOD),
                                   CH(u'/', u'?', VK_OEM_2),
                                   {u"Shift", 0, 0, VK_SHIFT, Kind::Shift, 5}};
#undef CH

struct Row {
    const KeyDef* keys;
    int count;
};

// The five rows of a panel keyboard: the shared upper four and the keyboard's own bottom row.
template <size_t N>
constexpr std::array<Row, kRows> PanelRows(const KeyDef (&bottom)[N]) {
    return {{{kRow0, int(std::size(kRow0))},
             {kRow1, int(std::size(kRow1))},
             {kRow2, int(std::size(kRow2))},
             {kRow3, int(std::size(kRow3))},
             {bottom, int(N)}}};
}

// A key's rectangle: rows share the client's height, half keys its width.
inline RECT KeyRect(const RECT& client, int row, int unitsBefore, int width) {
    int w = client.right - client.left, h = client.bottom - client.top;
    return RECT{client.left + unitsBefore * w / kRowUnits, client.top + row * h / kRows,
                client.left + (unitsBefore + width) * w / kRowUnits, client.top + (row + 1) * h / kRows};
}

// The key under a point of the client area, or null.
inline const KeyDef* HitTest(const std::array<Row, kRows>& rows, const RECT& client, POINT pt) {
    for (int r = 0; r < kRows; ++r) {
        int units = 0;
        for (int k = 0; k < rows[size_t(r)].count; ++k) {
            const KeyDef& key = rows[size_t(r)].keys[k];
            RECT rc = KeyRect(client, r, units, key.width);
            if (pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom) return &key;
            units += key.width;
        }
    }
    return nullptr;
}

inline bool IsLetter(char16_t c) {
    return c >= u'a' && c <= u'z';
}

}  // namespace sipim
