#!/usr/bin/env python3
"""Makes the product's keyboard skins: one folder per package (lxtheme.ini and its PNG pictures).

Three looks (black, silver, ocean) come from one drawing code and a palette each; the full-screen keyboard
and the input panel's keyboard have all three, each in a 96 and a 192 variant.

The full-screen keyboard stretches each key picture over its key rectangle, so the pictures are drawn at the
size the key has on the unrotated plane of a 240x320 screen (96) and of a 480x640 screen (192): stretching is
then a plain copy or an exact doubling. Everything outside a key's rounded body is magenta, the skin's
transparent colour; edge pixels are blended towards the background they will sit on.

Usage: make_skins.py [--out DIR] [--preview OUT.png] [--only PREFIX...]
"""

import argparse
import math
import os
import struct
import zlib

MAGENTA = (255, 0, 255)
HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------------------------------------------------
# Canvas with coverage: each pixel is (r, g, b, a); flattening turns partial pixels into a blend towards the
# colour the picture will be drawn on, and empty ones into magenta.


class Canvas:
    def __init__(self, w, h, fill=None):
        self.w, self.h = w, h
        self.px = [fill if fill else (0.0, 0.0, 0.0, 0.0)] * (w * h)

    def over(self, x, y, color, a):
        if a <= 0.0:
            return
        i = y * self.w + x
        r0, g0, b0, a0 = self.px[i]
        out = a + a0 * (1.0 - a)
        k = a0 * (1.0 - a)
        self.px[i] = ((color[0] * a + r0 * k) / out, (color[1] * a + g0 * k) / out,
                      (color[2] * a + b0 * k) / out, out)

    def erase(self, x, y, a):
        """Cuts coverage out (for holes in glyphs)."""
        i = y * self.w + x
        r, g, b, a0 = self.px[i]
        self.px[i] = (r, g, b, a0 * (1.0 - a))

    def flatten(self, behind, opaque_below=0.04):
        out = []
        for r, g, b, a in self.px:
            if a < opaque_below:
                out.append(MAGENTA)
            else:
                out.append((round(r * a + behind[0] * (1 - a)), round(g * a + behind[1] * (1 - a)),
                            round(b * a + behind[2] * (1 - a))))
        return Picture(self.w, self.h, out)


class Picture:
    def __init__(self, w, h, px):
        self.w, self.h, self.px = w, h, px

    def get(self, x, y):
        return self.px[y * self.w + x]


def lerp(c0, c1, t):
    t = min(1.0, max(0.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def hexc(v):
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255)


def rrect_coverage(px, py, x0, y0, x1, y1, r):
    """Coverage of the pixel whose centre is (px, py) by a rounded rectangle, from its signed distance."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    d = math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r
    return min(1.0, max(0.0, 0.5 - d))


def fill_rrect(cv, x0, y0, x1, y1, r, color_at):
    for y in range(max(0, int(y0)), min(cv.h, int(math.ceil(y1)))):
        for x in range(max(0, int(x0)), min(cv.w, int(math.ceil(x1)))):
            a = rrect_coverage(x + 0.5, y + 0.5, x0, y0, x1, y1, r)
            if a > 0:
                cv.over(x, y, color_at(x, y), a)


def quant(c, step=2):
    """Rounds a gradient colour to a coarser step so that rows repeat and the PNG stays small."""
    return tuple(min(255, round(v / step) * step) for v in c)


def vgradient(top, bottom, y0, y1, step=2):
    def at(x, y):
        return quant(lerp(top, bottom, (y + 0.5 - y0) / max(1e-6, y1 - y0)), step)
    return at


# ---------------------------------------------------------------------------------------------------------
# Vector glyphs, drawn by supersampling a point test in a unit square.


def in_polygon(x, y, pts):
    inside = False
    n = len(pts)
    for i in range(n):
        xa, ya = pts[i]
        xb, yb = pts[(i + 1) % n]
        if (ya > y) != (yb > y) and x < xa + (y - ya) * (xb - xa) / (yb - ya):
            inside = not inside
    return inside


def near_segment(x, y, a, b, half):
    (xa, ya), (xb, yb) = a, b
    dx, dy = xb - xa, yb - ya
    t = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - xa - t * dx, y - ya - t * dy) <= half


def glyph_shape(cell):
    """Inside test of icon cell 1..6 (arrow down, up, left, right, backspace, enter) over unit coordinates."""
    def arrow_down(x, y):
        return (0.43 <= x <= 0.57 and 0.16 <= y <= 0.56) or in_polygon(
            x, y, [(0.20, 0.48), (0.80, 0.48), (0.50, 0.84)])

    if cell == 1:
        return arrow_down
    if cell == 2:
        return lambda x, y: arrow_down(x, 1.0 - y)
    if cell == 3:
        return lambda x, y: arrow_down(y, 1.0 - x)
    if cell == 4:
        return lambda x, y: arrow_down(y, x)
    if cell == 5:
        body = [(0.06, 0.50), (0.32, 0.22), (0.94, 0.22), (0.94, 0.78), (0.32, 0.78)]

        def backspace(x, y):
            if not in_polygon(x, y, body):
                return False
            cross = near_segment(x, y, (0.47, 0.36), (0.75, 0.64), 0.055) or near_segment(
                x, y, (0.47, 0.64), (0.75, 0.36), 0.055)
            return not cross
        return backspace
    head = [(0.08, 0.60), (0.36, 0.36), (0.36, 0.84)]

    def enter(x, y):
        return ((0.78 <= x <= 0.90 and 0.16 <= y <= 0.66) or (0.30 <= x <= 0.90 and 0.54 <= y <= 0.66)
                or in_polygon(x, y, head))
    return enter


def fill_polygon(cv, pts, color, samples=4):
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    for y in range(max(0, int(min(ys))), min(cv.h, int(math.ceil(max(ys))))):
        for x in range(max(0, int(min(xs))), min(cv.w, int(math.ceil(max(xs))))):
            hits = sum(in_polygon(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples, pts)
                       for sy in range(samples) for sx in range(samples))
            if hits:
                cv.over(x, y, color, hits / (samples * samples))


def draw_glyph(cv, ox, oy, size, inside, color, samples=4):
    for y in range(size):
        for x in range(size):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    if inside((x + (sx + 0.5) / samples) / size, (y + (sy + 0.5) / samples) / size):
                        hits += 1
            if hits:
                cv.over(ox + x, oy + y, color, hits / (samples * samples))


# ---------------------------------------------------------------------------------------------------------
# The looks. Every skin is drawn by the same code from one palette: keys with a rim, a thin top highlight
# and a soft bottom edge; pressed keys sink by one unit and take the pressed colour, so a touched or toggled
# key is seen at once.


class Look:
    def __init__(self, name, comment, back, band, behind, rim, rule, bodies, pushed, pushed_send, colors,
                 paper, paper_pushed, paper_top, icon, icon_pushed, mark, mark_pushed, highlight):
        self.name, self.comment = name, comment
        self.back = back  # background gradient: (top, bottom)
        self.band = band  # behind the text area and the keys around it
        self.behind = behind  # what the edges of keys blend into
        self.rim, self.rule = rim, rule
        self.bodies = bodies  # key bodies per picture style: (top colour, bottom colour)
        self.pushed, self.pushed_send = pushed, pushed_send
        self.colors = colors  # decimal 0xRRGGBB as the descriptor wants them
        self.paper, self.paper_pushed, self.paper_top = paper, paper_pushed, paper_top
        self.icon, self.icon_pushed = icon, icon_pushed
        self.mark, self.mark_pushed = mark, mark_pushed  # the display key's chevron
        self.highlight = highlight  # how far the top line goes towards white: (normal, pushed)


def bodies(small, char, enter, send):
    return {1: small, 2: small, 3: char, 4: enter, 5: small, 6: send, 7: char, 8: small, 11: small}


# Black: graphite keys, light labels, blue pressed keys.
BLACK = Look(
    "Black", "graphite keys, light labels, blue pressed keys",
    back=(hexc(0x23262B), hexc(0x111215)), band=hexc(0x191B1F), behind=hexc(0x1A1C20), rim=hexc(0x08090A),
    rule=hexc(0x2C3036),
    bodies=bodies(small=(hexc(0x3A3E45), hexc(0x24272C)), char=(hexc(0x50555E), hexc(0x33373D)),
                  enter=(hexc(0x4A5668), hexc(0x2E3746)), send=(hexc(0x2F8048), hexc(0x1C5830))),
    pushed=(hexc(0x3F8CE6), hexc(0x1F56A8)), pushed_send=(hexc(0x3C9E5C), hexc(0x22703C)),
    colors={"font": 0xF2F4F7, "font_push": 0xFFFFFF, "font_shadow": 0x050607, "font_spec": 0xB4C2D4,
            "font_spec_push": 0xFFFFFF, "font_spec_shadow": 0x050607},
    paper=hexc(0xF6F7F9), paper_pushed=hexc(0xFBFBF6), paper_top=hexc(0xDCE0E5),
    icon=(0xE6, 0xE9, 0xEE), icon_pushed=(0xFF, 0xFF, 0xFF), mark=(0xE0, 0xE4, 0xEA),
    mark_pushed=(255, 255, 255),
    highlight=(0.22, 0.45))

# Silver: a light keyboard of pale aluminium keys with dark labels and a white emboss; pressed keys blue.
SILVER = Look(
    "Silver", "pale aluminium keys, dark embossed labels, blue pressed keys",
    back=(hexc(0xD9DDE2), hexc(0xB4BAC2)), band=hexc(0xC9CED4), behind=hexc(0xC4C9D0), rim=hexc(0x7D858F),
    rule=hexc(0xA9B0B8),
    bodies=bodies(small=(hexc(0xE4E7EB), hexc(0xC6CBD2)), char=(hexc(0xFDFDFE), hexc(0xE2E5E9)),
                  enter=(hexc(0xDCE6F2), hexc(0xB8C8DC)), send=(hexc(0xD3F0DB), hexc(0xA6DBB5))),
    pushed=(hexc(0x4A8FE0), hexc(0x2862B8)), pushed_send=(hexc(0x43A464), hexc(0x2A7A44)),
    colors={"font": 0x1C2026, "font_push": 0xFFFFFF, "font_shadow": 0xFFFFFF, "font_spec": 0x2E3A48,
            "font_spec_push": 0xFFFFFF, "font_spec_shadow": 0xF4F6F8},
    paper=hexc(0xFFFFFF), paper_pushed=hexc(0xFFFFFB), paper_top=hexc(0xE3E7EC),
    icon=(0x2E, 0x36, 0x42), icon_pushed=(0xFF, 0xFF, 0xFF), mark=(0x3A, 0x44, 0x52),
    mark_pushed=(255, 255, 255),
    highlight=(0.60, 0.40))

# Ocean: deep teal keys on a night-blue ground, white labels, coral pressed keys.
OCEAN = Look(
    "Ocean", "deep teal keys on night blue, white labels, coral pressed keys",
    back=(hexc(0x0F3550), hexc(0x071B2B)), band=hexc(0x0A2538), behind=hexc(0x0C2A3F), rim=hexc(0x03101A),
    rule=hexc(0x1C4A66),
    bodies=bodies(small=(hexc(0x1A5A70), hexc(0x0F3C4E)), char=(hexc(0x23788C), hexc(0x145365)),
                  enter=(hexc(0x2A5F94), hexc(0x1A3F6A)), send=(hexc(0xC4642A), hexc(0x94421A))),
    pushed=(hexc(0xEA6C4C), hexc(0xBC4228)), pushed_send=(hexc(0xE07A36), hexc(0xAE501C)),
    colors={"font": 0xF3FBFD, "font_push": 0xFFFFFF, "font_shadow": 0x041722, "font_spec": 0xA8E4EE,
            "font_spec_push": 0xFFFFFF, "font_spec_shadow": 0x041722},
    paper=hexc(0xF2FAFB), paper_pushed=hexc(0xF8FCF4), paper_top=hexc(0xCFE6EA),
    icon=(0xDC, 0xF4, 0xF8), icon_pushed=(0xFF, 0xFF, 0xFF), mark=(0xC8, 0xEE, 0xF4),
    mark_pushed=(255, 255, 255),
    highlight=(0.20, 0.40))


def key_picture(look, w, h, s, style, pushed):
    cv = Canvas(w, h)
    m = s  # one unit of gap on each side, since neighbouring keys touch
    r = 3.5 * s
    fill_rrect(cv, m, m, w - m, h - m, r, lambda x, y: look.rim)
    top, bottom = (look.pushed_send if style == 6 else look.pushed) if pushed else look.bodies[style]
    if pushed:
        bx0, by0, bx1, by1 = m + s, m + 2 * s, w - m - s, h - m - s
    else:
        bx0, by0, bx1, by1 = m + s, m + s, w - m - s, h - m - 2 * s
    grad = vgradient(top, bottom, by0, by1)
    highlight = lerp(top, (255, 255, 255), look.highlight[1] if pushed else look.highlight[0])

    def body(x, y):
        return highlight if y < by0 + s else grad(x, y)
    fill_rrect(cv, bx0, by0, bx1, by1, r - s, body)
    if style == 11:  # the display key carries its own mark: a chevron that opens the text area
        mark = look.mark_pushed if pushed else look.mark
        tw = bx1 - bx0 - s
        th = tw * 0.6
        cx, cy = w / 2, (by0 + by1) / 2
        tip, base = (cy + th / 2, cy - th / 2) if not pushed else (cy - th / 2, cy + th / 2)
        tri = [(cx - tw / 2, base), (cx + tw / 2, base), (cx, tip)]
        fill_polygon(cv, tri, mark)
    return cv.flatten(look.behind)


def display_picture(look, w, h, s, pushed):
    """The text area's picture. The edit box stretches it without transparency, so there is no magenta."""
    band = look.band
    cv = Canvas(w, h, (band[0], band[1], band[2], 1.0))
    r = 3.5 * s
    fill_rrect(cv, 0, 0, w, h, r, lambda x, y: look.rim)
    inner = vgradient(look.paper_top, look.paper, s, s + 5 * s, step=1)
    paper = look.paper_pushed if pushed else look.paper
    fill_rrect(cv, s, s, w - s, h - s, r - s, lambda x, y: inner(x, y) if y < 6 * s else paper)
    return cv.flatten(band)


def icon_strip(look, cell, s, pushed):
    cv = Canvas(cell * 6, cell)
    color = look.icon_pushed if pushed else look.icon
    for i in range(6):
        draw_glyph(cv, i * cell, 0, cell, glyph_shape(i + 1), color)
    behind = look.pushed[1] if pushed else lerp(look.bodies[2][0], look.bodies[2][1], 0.5)
    return cv.flatten(tuple(round(v) for v in behind), opaque_below=0.10)


# ---------------------------------------------------------------------------------------------------------
# The two keyboards. The full-screen keyboard's grid is the product's fixed key grid (design units of the
# 320x240 plane); the input panel's keyboard is a 240x80 panel with 16-unit rows.

def full_grid():
    keys = []  # (row, x, y, w, h, style, icon, label, function)
    add = keys.append
    add((0, 4, 4, 26, 20, 1, 0, "Esc", True))
    add((0, 30, 4, 26, 20, 2, 3, "", True))
    add((0, 254, 4, 10, 40, 11, 0, "", True))
    add((0, 264, 4, 26, 20, 2, 4, "", True))
    add((0, 290, 4, 26, 40, 8, 5, "", True))
    add((1, 4, 24, 26, 20, 1, 0, "Tab", True))
    add((1, 30, 24, 26, 20, 2, 2, "", True))
    add((1, 264, 24, 26, 20, 2, 1, "", True))
    rows = ["1234567890-=", "qwertyuiop[]", "asdfghjkl;'", "zxcvbnm,./`\\"]
    for r, text in enumerate(rows):
        for k, ch in enumerate(text):
            style = 4 if (r == 0 and k == 11) else 3
            add((2 + r, 4 + 26 * k, 50 + 35 * r, 26, 35, style, 0, ch, False))
    add((4, 290, 120, 26, 35, 4, 6, "", True))
    add((6, 4, 196, 39, 20, 5, 0, "Shift", True))
    add((6, 43, 196, 39, 20, 5, 0, "Caps", True))
    add((6, 82, 196, 156, 40, 7, 0, " ", True))
    add((6, 238, 196, 78, 20, 6, 0, "Send", True))
    add((7, 4, 216, 26, 20, 1, 0, "Ctrl", True))
    add((7, 30, 216, 26, 20, 1, 0, "Alt", True))
    add((7, 56, 216, 26, 20, 1, 0, "En", True))
    add((7, 238, 216, 39, 20, 5, 0, "AltGr", True))
    add((7, 277, 216, 39, 20, 5, 0, "Del", True))
    return keys


def panel_grid():
    keys = []
    add = keys.append

    def row(y, items):
        x = 0
        for w, style, icon, label, function in items:
            add((y // 16, x, y, w, 16, style, icon, label, function))
            x += w
        assert x == 240, (y, x)
    chars = [[(16, 3, 0, c, False) for c in text] for text in ("1234567890-=", "qwertyuiop[]", "asdfghjkl;'",
                                                                 "zxcvbnm,./")]
    row(0, [(16, 1, 0, "Esc", True)] + chars[0] + [(32, 8, 5, "", True)])
    row(16, [(24, 1, 0, "Tab", True)] + chars[1] + [(24, 1, 0, "Del", True)])
    row(32, [(32, 5, 0, "Caps", True)] + chars[2] + [(32, 6, 6, "", True)])
    row(48, [(32, 5, 0, "Shift", True)] + chars[3] + [(16, 2, 2, "", True), (32, 5, 0, "Shift", True)])
    row(64, [(24, 1, 0, "Ctl", True), (24, 1, 0, "Alt", True), (24, 1, 0, "En", True), (16, 4, 0, "`", False),
             (88, 7, 0, " ", True), (16, 2, 3, "", True), (16, 2, 1, "", True), (16, 2, 4, "", True),
             (16, 4, 0, "\\", False)])
    return keys


# Picture sizes in design units: the full-screen keyboard's from its grid, the panel's from its rows.
FULL = {
    "plane": (320, 240), "display": (198, 40), "displayp": (198, 190), "cell": 16,
    "styles": {1: (26, 20), 2: (26, 20), 3: (26, 35), 4: (26, 35), 5: (39, 20), 6: (78, 20), 7: (156, 40),
               8: (26, 40), 11: (10, 40)},
    "indent": (4, 3), "grid": full_grid,
}
PANEL = {
    "plane": (240, 80), "display": (240, 16), "displayp": (240, 16), "cell": 12,
    "styles": {1: (24, 16), 2: (16, 16), 3: (16, 16), 4: (16, 16), 5: (32, 16), 6: (32, 16), 7: (88, 16),
               8: (32, 16), 11: (8, 16)},
    "indent": (2, 1), "grid": panel_grid,
}
# Each look makes a full-screen pair and an input panel pair (96 and 192).
SKINS = [
    ("lxfkbdmblack96", FULL, 1, BLACK),
    ("lxfkbdmblack192", FULL, 2, BLACK),
    ("lxkbdblack96", PANEL, 1, BLACK),
    ("lxkbdblack192", PANEL, 2, BLACK),
    ("lxfkbdmsilver96", FULL, 1, SILVER),
    ("lxfkbdmsilver192", FULL, 2, SILVER),
    ("lxfkbdmocean96", FULL, 1, OCEAN),
    ("lxfkbdmocean192", FULL, 2, OCEAN),
    ("lxkbdsilver96", PANEL, 1, SILVER),
    ("lxkbdsilver192", PANEL, 2, SILVER),
    ("lxkbdocean96", PANEL, 1, OCEAN),
    ("lxkbdocean192", PANEL, 2, OCEAN),
]
STYLE_NAMES = {1: "1", 2: "2", 3: "3", 4: "4", 5: "5", 6: "6", 7: "7", 8: "8", 11: "more"}


def background(look, kind, s):
    w, h = kind["plane"][0] * s, kind["plane"][1] * s
    px = []
    full = kind is FULL
    for y in range(h):
        yu = y / s
        if full and yu < 46:
            c = look.band
        elif full and 46 <= yu < 47:
            c = look.rule
        elif full and 192.5 <= yu < 193.5:
            c = look.rule
        else:
            c = quant(lerp(look.back[0], look.back[1], y / h))
        px.extend([c] * w)
    return Picture(w, h, px)


def make_skin(look, kind, s):
    """Returns {file name: Picture} and the descriptor text."""
    pics = {"back.png": background(look, kind, s)}
    ini = [f"# {look.name}: {look.comment}.", "[Head]", f"Name={look.name}", "[Standard]",
           "background=back.png"]
    pics["display.png"] = display_picture(look, kind["display"][0] * s, kind["display"][1] * s, s, False)
    pics["displayp.png"] = display_picture(look, kind["displayp"][0] * s, kind["displayp"][1] * s, s, True)
    ini += ["display=display.png", "displayp=displayp.png"]
    cell = kind["cell"] * s
    pics["sym.png"] = icon_strip(look, cell, s, False)
    pics["symp.png"] = icon_strip(look, cell, s, True)
    ini += ["sym=sym.png", "symp=symp.png"]
    for style, (w, h) in kind["styles"].items():
        name = STYLE_NAMES[style]
        base = "key" + name
        pics[base + ".png"] = key_picture(look, w * s, h * s, s, style, False)
        pics[base + "p.png"] = key_picture(look, w * s, h * s, s, style, True)
        ini += [f"{name}={base}.png", f"{name}p={base}p.png"]
    ini.append("[Standard_Colors]")
    ini += [f"{k}={v}" for k, v in look.colors.items()]
    ini += ["[Extended]", "face=Tahoma", "char_align=center", "char_valign=center",
            f"indent_horizontal={kind['indent'][0] * s}", f"indent_vertical={kind['indent'][1] * s}"]
    return pics, "\n".join(ini) + "\n"


# ---------------------------------------------------------------------------------------------------------
# PNG writing: a palette picture when 256 colours do, else plain RGB; each row gets the filter that makes
# its bytes smallest.


def png_bytes(pic):
    colors = {}
    for c in pic.px:
        if c not in colors:
            colors[c] = len(colors)
            if len(colors) > 256:
                break
    palette = len(colors) <= 256
    bpp = 1 if palette else 3
    raw = bytearray()
    prev = bytes(pic.w * bpp)
    for y in range(pic.h):
        row = pic.px[y * pic.w:(y + 1) * pic.w]
        if palette:
            line = bytes(colors[c] for c in row)
        else:
            line = bytes(v for c in row for v in c)
        best = None
        for ftype in ((0,) if palette else (0, 1, 2, 3, 4)):
            f = filter_row(ftype, line, prev, bpp)
            score = sum(v if v < 128 else 256 - v for v in f)
            if best is None or score < best[0]:
                best = (score, ftype, f)
        raw.append(best[1])
        raw += best[2]
        prev = line

    def chunk(tag, data):
        crc = zlib.crc32(tag + data) & 0xFFFFFFFF
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", crc)
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", pic.w, pic.h, 8, 3 if palette else 2, 0, 0, 0))
    if palette:
        out += chunk(b"PLTE", bytes(v for c in colors for v in c))
    out += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    return out + chunk(b"IEND", b"")


def filter_row(ftype, line, prev, bpp):
    if ftype == 0:
        return line
    out = bytearray(len(line))
    for i, v in enumerate(line):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if ftype == 1:
            p = a
        elif ftype == 2:
            p = b
        elif ftype == 3:
            p = (a + b) // 2
        else:
            pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
            p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        out[i] = (v - p) & 255
    return bytes(out)


# ---------------------------------------------------------------------------------------------------------
# Preview: the keyboard composed as the module draws it (background, key pictures with magenta transparent,
# icons centred, labels with their shadow), with Caps toggled and one key held down.

FONT = {
    "0": "0E 11 13 15 19 11 0E", "1": "04 0C 04 04 04 04 0E", "2": "0E 11 01 02 04 08 1F",
    "3": "1F 02 04 02 01 11 0E", "4": "02 06 0A 12 1F 02 02", "5": "1F 10 1E 01 01 11 0E",
    "6": "06 08 10 1E 11 11 0E", "7": "1F 01 02 04 08 08 08", "8": "0E 11 11 0E 11 11 0E",
    "9": "0E 11 11 0F 01 02 0C", "A": "0E 11 11 11 1F 11 11", "B": "1E 11 11 1E 11 11 1E",
    "C": "0E 11 10 10 10 11 0E", "D": "1C 12 11 11 11 12 1C", "E": "1F 10 10 1E 10 10 1F",
    "F": "1F 10 10 1E 10 10 10", "G": "0E 11 10 17 11 11 0F", "H": "11 11 11 1F 11 11 11",
    "I": "0E 04 04 04 04 04 0E", "J": "07 02 02 02 02 12 0C", "K": "11 12 14 18 14 12 11",
    "L": "10 10 10 10 10 10 1F", "M": "11 1B 15 15 11 11 11", "N": "11 11 19 15 13 11 11",
    "O": "0E 11 11 11 11 11 0E", "P": "1E 11 11 1E 10 10 10", "Q": "0E 11 11 11 15 12 0D",
    "R": "1E 11 11 1E 14 12 11", "S": "0F 10 10 0E 01 01 1E", "T": "1F 04 04 04 04 04 04",
    "U": "11 11 11 11 11 11 0E", "V": "11 11 11 11 11 0A 04", "W": "11 11 11 15 15 15 0A",
    "X": "11 11 0A 04 0A 11 11", "Y": "11 11 11 0A 04 04 04", "Z": "1F 01 02 04 08 10 1F",
    "a": "00 00 0E 01 0F 11 0F", "b": "10 10 16 19 11 11 1E", "c": "00 00 0E 10 10 11 0E",
    "d": "01 01 0D 13 11 11 0F", "e": "00 00 0E 11 1F 10 0E", "f": "06 09 08 1C 08 08 08",
    "g": "00 0F 11 11 0F 01 0E", "h": "10 10 16 19 11 11 11", "i": "04 00 0C 04 04 04 0E",
    "j": "02 00 06 02 02 12 0C", "k": "10 10 12 14 18 14 12", "l": "0C 04 04 04 04 04 0E",
    "m": "00 00 1A 15 15 11 11", "n": "00 00 16 19 11 11 11", "o": "00 00 0E 11 11 11 0E",
    "p": "00 00 1E 11 1E 10 10", "q": "00 00 0D 13 0F 01 01", "r": "00 00 16 19 10 10 10",
    "s": "00 00 0E 10 0E 01 1E", "t": "08 08 1C 08 08 09 06", "u": "00 00 11 11 11 13 0D",
    "v": "00 00 11 11 11 0A 04", "w": "00 00 11 11 15 15 0A", "x": "00 00 11 0A 04 0A 11",
    "y": "00 00 11 11 0F 01 0E", "z": "00 00 1F 02 04 08 1F", "!": "04 04 04 04 04 00 04",
    "-": "00 00 00 1F 00 00 00", "=": "00 00 1F 00 1F 00 00", "[": "0E 08 08 08 08 08 0E",
    "]": "0E 02 02 02 02 02 0E", ";": "00 0C 0C 00 0C 04 08", "'": "0C 04 08 00 00 00 00",
    ",": "00 00 00 00 0C 04 08", ".": "00 00 00 00 00 0C 0C", "/": "00 01 02 04 08 10 00",
    "`": "08 04 02 00 00 00 00", "\\": "00 10 08 04 02 01 00", " ": "00 00 00 00 00 00 00",
}


class Screen:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [(0, 0, 0)] * (w * h)

    def blit(self, pic, x0, y0, w, h, transparent=True):
        for y in range(h):
            sy = y * pic.h // h
            for x in range(w):
                c = pic.get(x * pic.w // w, sy)
                if transparent and c == MAGENTA:
                    continue
                if 0 <= x0 + x < self.w and 0 <= y0 + y < self.h:
                    self.px[(y0 + y) * self.w + x0 + x] = c

    def text(self, label, x0, y0, w, h, scale, color):
        width = len(label) * 6 * scale - scale
        ox, oy = x0 + (w - width) // 2, y0 + (h - 7 * scale) // 2
        for n, ch in enumerate(label):
            rows = [int(v, 16) for v in FONT.get(ch, FONT[" "]).split()]
            for ry, bits in enumerate(rows):
                for rx in range(5):
                    if bits & (16 >> rx):
                        for dy in range(scale):
                            for dx in range(scale):
                                x, y = ox + n * 6 * scale + rx * scale + dx, oy + ry * scale + dy
                                if 0 <= x < self.w and 0 <= y < self.h:
                                    self.px[y * self.w + x] = color


def compose(look, kind, s, pics, zoom):
    keys = kind["grid"]()
    w, h = kind["plane"][0] * s, kind["plane"][1] * s
    scr = Screen(w, h)
    scr.blit(pics["back.png"], 0, 0, w, h, transparent=False)
    if kind is FULL:
        scr.blit(pics["display.png"], 56 * s, 4 * s, 198 * s, 40 * s, transparent=False)
        scr.text("Hello", 56 * s + 4 * s, 4 * s, 40 * s, 12 * s, s, (0, 0, 0))
    cell = kind["cell"] * s
    colors = look.colors
    for row, x, y, kw, kh, style, icon, label, function in keys:
        toggled = label == "Caps"
        held = label == "g"
        pushed = toggled or held
        name = "key" + STYLE_NAMES[style] + ("p" if pushed else "") + ".png"
        X, Y, W, H = x * s, y * s, kw * s, kh * s
        scr.blit(pics[name], X, Y, W, H)
        if icon:
            strip = pics["symp.png" if held else "sym.png"]
            cx, cy = X + (W - cell) // 2, Y + (H - cell) // 2
            for yy in range(cell):
                for xx in range(cell):
                    c = strip.get((icon - 1) * cell + xx, yy)
                    if c != MAGENTA:
                        scr.px[(cy + yy) * w + cx + xx] = c
        text = label
        if text.strip():
            spec = "font_spec_" if function else "font_"
            colour = hexc(colors[spec[:-1]])
            off = 2 * s
            if pushed:
                scr.text(text, X + off, Y + off, W, H, s, hexc(colors[spec + "push"]))
            else:
                scr.text(text, X + off, Y + off, W, H, s, hexc(colors[spec + "shadow"]))
                scr.text(text, X, Y, W, H, s, colour)
    if zoom > 1:
        big = Screen(w * zoom, h * zoom)
        big.blit(Picture(w, h, scr.px), 0, 0, w * zoom, h * zoom, transparent=False)
        scr = big
    return scr


def write_preview(path, made):
    """Stacks the four keyboards into one picture, the 96 ones doubled so all are seen at the same size."""
    shots = [compose(look, kind, s, pics, 2 // s) for (name, kind, s, look), pics in made]
    w = max(sh.w for sh in shots) + 16
    h = sum(sh.h for sh in shots) + 16 * (len(shots) + 1)
    canvas = Screen(w, h)
    canvas.px = [(96, 96, 100)] * (w * h)
    y = 16
    for sh in shots:
        for yy in range(sh.h):
            canvas.px[(y + yy) * w + 8:(y + yy) * w + 8 + sh.w] = sh.px[yy * sh.w:(yy + 1) * sh.w]
        y += sh.h + 16
    with open(path, "wb") as f:
        f.write(png_bytes(Picture(w, h, canvas.px)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=HERE, help="folder that receives one folder per skin (default: here)")
    ap.add_argument("--preview", help="also write a preview of the keyboards to this PNG file")
    ap.add_argument("--only", nargs="+", metavar="PREFIX", help="make only the skins whose names begin so")
    args = ap.parse_args()
    made = []
    for name, kind, s, look in SKINS:
        if args.only and not any(name.startswith(prefix) for prefix in args.only):
            continue
        pics, ini = make_skin(look, kind, s)
        folder = os.path.join(args.out, name)
        os.makedirs(folder, exist_ok=True)
        for old in os.listdir(folder):
            if old.endswith(".png") and old not in pics:
                os.remove(os.path.join(folder, old))
        with open(os.path.join(folder, "lxtheme.ini"), "w", newline="\n") as f:
            f.write(ini)
        total = 0
        for file, pic in sorted(pics.items()):
            data = png_bytes(pic)
            total += len(data)
            with open(os.path.join(folder, file), "wb") as f:
                f.write(data)
        print(f"{name}: {len(pics)} pictures, {total} bytes")
        made.append(((name, kind, s, look), pics))
    if args.preview:
        write_preview(args.preview, made)
        print(f"preview: {args.preview}")


if __name__ == "__main__":
    main()
