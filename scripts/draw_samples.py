#!/usr/bin/env python3
"""Draws the ten sample avatar stickers (original artwork) with ImageMagick.

Each is a bust in the sticker look of the default avatars: a thick white
outline around the figure, ink strokes, flat fills. The onboarding's photo
step shows them as examples of what a drawn sticker looks like.
Run from the repository root: python3 scripts/draw_samples.py
"""
import os
import subprocess
import tempfile

INK = "#1E1B2E"
CANVAS = 512
OUT_SIZE = 200
OUT = os.path.join("assets", "avatar", "samples")

SKIN = {
    "light": ("#F9D7BD", "#EFC3A2"),
    "warm": ("#F6CBA5", "#EAB88E"),
    "tan": ("#D9A072", "#C98E60"),
    "brown": ("#A86E45", "#94603A"),
    "deep": ("#6E4630", "#5E3B28"),
}

BODY = "M96 470 C96 380 160 340 256 340 C352 340 416 380 416 470 Z"


def head_box(cx=256, cy=220, r=100):
    return cx, cy, r


# Hair shapes: (path behind the head or None, path over the head or None).
def hair(style):
    if style == "short":
        return None, ("M156 206 C150 132 206 104 260 106 C318 108 362 144 356 206 "
                      "C336 176 304 160 270 164 C236 168 196 160 172 148 C164 166 158 186 156 206 Z")
    if style == "long":
        return (("M136 214 C128 128 192 90 256 90 C320 90 384 128 376 214 C372 262 384 300 392 336 "
                 "C340 350 172 350 120 336 C128 300 140 262 136 214 Z"),
                ("M158 202 C160 136 212 108 262 110 C316 112 356 146 354 204 "
                 "C320 196 290 176 272 150 C250 180 204 198 158 202 Z"))
    if style == "bun":
        return ("M206 96 C206 62 232 44 256 44 C280 44 306 62 306 96 C306 118 284 132 256 132 C228 132 206 118 206 96 Z",
                "M156 204 C154 140 204 110 256 110 C308 110 358 140 356 204 C330 170 290 150 256 150 C222 150 182 170 156 204 Z")
    if style == "afro":
        return (("M130 220 C104 196 108 140 142 124 C146 86 190 66 222 78 C238 56 276 56 292 78 "
                 "C326 66 368 88 370 124 C404 142 408 198 382 220 C384 250 360 266 340 256 "
                 "L172 256 C152 266 128 250 130 220 Z"),
                None)
    if style == "bald":
        return None, None
    if style == "bob":
        return (("M142 230 C130 140 190 96 256 96 C322 96 382 140 370 230 C366 262 360 284 352 300 "
                 "L160 300 C152 284 146 262 142 230 Z"),
                ("M158 210 C156 140 206 110 256 110 C306 110 356 140 354 210 "
                 "C310 200 278 176 262 146 C246 176 204 200 158 210 Z"))
    if style == "spiky":
        return None, ("M154 206 L148 150 L176 160 L178 110 L210 134 L228 88 L254 126 L284 86 L298 132 "
                      "L334 108 L334 156 L364 150 L358 206 C330 180 296 168 256 168 C216 168 182 180 154 206 Z")
    if style == "ponytail":
        return (("M330 150 C380 150 404 200 396 260 C392 300 372 328 352 340 C360 300 356 250 334 214 Z"),
                ("M156 204 C154 140 204 110 256 110 C308 110 358 140 356 204 "
                 "C316 190 280 168 262 140 C240 170 200 194 156 204 Z"))
    if style == "grey":
        return None, ("M150 226 C140 200 144 170 160 166 C166 138 200 124 220 136 C240 120 276 120 292 136 "
                      "C316 124 350 138 352 166 C368 170 372 200 362 226 C350 200 330 186 320 178 "
                      "C292 186 220 186 192 178 C182 186 162 200 150 226 Z")
    raise ValueError(style)


def figure(p):
    """The draw list of one sticker: (fill, stroke, width, primitive)."""
    skin, shade = SKIN[p["skin"]]
    back, front = hair(p["hair"])
    hc = p["hair_color"]
    cx, cy, r = head_box()
    d = []
    # The white sticker outline: every silhouette drawn fat in white first.
    outline = [f"path '{BODY}'", f"circle {cx},{cy} {cx + r},{cy}"]
    if back:
        outline.append(f"path '{back}'")
    if front:
        outline.append(f"path '{front}'")
    if p.get("hat"):
        outline.append(f"path '{p['hat']}'")
    for prim in outline:
        d.append(("white", "white", 44, prim))

    if back:
        d.append((hc, INK, 12, f"path '{back}'"))
    d.append((p["shirt"], INK, 12, f"path '{BODY}'"))
    collar = p.get("collar", "v")
    if collar == "v":
        d.append(("none", INK, 10, "path 'M214 344 L256 392 L298 344'"))
    elif collar == "round":
        d.append(("none", INK, 10, "path 'M220 344 C232 376 280 376 292 344'"))
    elif collar == "stripes":
        for y in (404, 440):
            d.append(("none", "white", 14, f"line {110 + (470 - y) // 3},{y} {402 - (470 - y) // 3},{y}"))
        d.append(("none", INK, 10, "path 'M220 344 C232 376 280 376 292 344'"))
    d.append((shade, INK, 10, "roundrectangle 226,296 286,354 14,14"))
    d.append((skin, INK, 12, f"circle {cx},{cy} {cx + r},{cy}"))
    # Ears, peeking out beside the head unless long hair covers them.
    if p["hair"] not in ("long", "bob"):
        for ex in (cx - r + 4, cx + r - 4):
            d.append((skin, INK, 10, f"circle {ex},{cy + 8} {ex + 16},{cy + 8}"))
        d.append((skin, "none", 0, f"circle {cx},{cy} {cx + r - 6},{cy}"))
    if front:
        d.append((hc, INK, 12, f"path '{front}'"))
    if p.get("hat"):
        d.append((p["hat_color"], INK, 12, f"path '{p['hat']}'"))
        if p.get("hat_band"):
            d.append(("none", INK, 10, f"path '{p['hat_band']}'"))

    # Face.
    ey = cy + 12
    if p.get("wink"):
        d.append((INK, "none", 0, f"circle {cx - 34},{ey} {cx - 24},{ey}"))
        d.append(("none", INK, 10, f"path 'M{cx + 22} {ey} C{cx + 30} {ey - 10} {cx + 46} {ey - 10} {cx + 54} {ey}'"))
    else:
        for ex in (cx - 34, cx + 34):
            d.append((INK, "none", 0, f"circle {ex},{ey} {ex + 10},{ey}"))
    if p.get("brows"):
        for ex in (cx - 34, cx + 34):
            d.append(("none", INK, 9, f"line {ex - 16},{ey - 34} {ex + 14},{ey - 38}"))
    d.append(("#FF9E8099", "none", 0, f"circle {cx - 54},{ey + 30} {cx - 42},{ey + 30}"))
    d.append(("#FF9E8099", "none", 0, f"circle {cx + 54},{ey + 30} {cx + 66},{ey + 30}"))
    if p.get("freckles"):
        for fx, fy in ((-60, 22), (-48, 28), (-56, 36), (48, 22), (60, 28), (52, 36)):
            d.append(("#A0603A", "none", 0, f"circle {cx + fx},{ey + fy} {cx + fx + 3},{ey + fy}"))
    mouth = p.get("mouth", "smile")
    my = ey + 38
    if mouth == "smile":
        d.append(("none", INK, 10, f"path 'M{cx - 28} {my} C{cx - 12} {my + 18} {cx + 12} {my + 18} {cx + 28} {my}'"))
    elif mouth == "grin":
        d.append(("white", INK, 9, f"path 'M{cx - 32} {my - 4} L{cx + 32} {my - 4} C{cx + 28} {my + 26} {cx - 28} {my + 26} {cx - 32} {my - 4} Z'"))
    elif mouth == "o":
        d.append(("#C2413A", INK, 9, f"ellipse {cx},{my + 6} 12,14 0,360"))
    if p.get("beard"):
        d.append((p["beard"], INK, 12, f"path 'M{cx - 92} {cy + 30} C{cx - 84} {cy + 110} {cx - 40} {cy + 128} {cx} {cy + 128} "
                                       f"C{cx + 40} {cy + 128} {cx + 84} {cy + 110} {cx + 92} {cy + 30} "
                                       f"C{cx + 60} {cy + 64} {cx + 30} {cy + 56} {cx} {cy + 56} "
                                       f"C{cx - 30} {cy + 56} {cx - 60} {cy + 64} {cx - 92} {cy + 30} Z'"))
        d.append(("none", INK, 10, f"path 'M{cx - 22} {my + 6} C{cx - 8} {my + 16} {cx + 8} {my + 16} {cx + 22} {my + 6}'"))
    if p.get("moustache"):
        d.append((p["moustache"], INK, 8, f"path 'M{cx} {my - 10} C{cx - 20} {my - 20} {cx - 44} {my - 8} {cx - 46} {my + 4} "
                                          f"C{cx - 26} {my - 2} {cx - 12} {my - 2} {cx} {my - 6} "
                                          f"C{cx + 12} {my - 2} {cx + 26} {my - 2} {cx + 46} {my + 4} "
                                          f"C{cx + 44} {my - 8} {cx + 20} {my - 20} {cx} {my - 10} Z'"))
    if p.get("glasses"):
        g = p["glasses"]
        for ex in (cx - 34, cx + 34):
            d.append(("#FFFFFF55", g, 9, f"roundrectangle {ex - 26},{ey - 22} {ex + 26},{ey + 20} 14,14"))
        d.append(("none", g, 9, f"line {cx - 8},{ey - 6} {cx + 8},{ey - 6}"))
    if p.get("headphones"):
        c = p["headphones"]
        d.append(("none", INK, 24, f"path 'M{cx - 104} {cy + 4} C{cx - 110} {cy - 150} {cx + 110} {cy - 150} {cx + 104} {cy + 4}'"))
        d.append(("none", c, 12, f"path 'M{cx - 104} {cy + 4} C{cx - 110} {cy - 150} {cx + 110} {cy - 150} {cx + 104} {cy + 4}'"))
        for ex in (cx - 104, cx + 104):
            d.append((c, INK, 10, f"roundrectangle {ex - 18},{cy - 18} {ex + 18},{cy + 42} 14,14"))
    if p.get("earring"):
        d.append((p["earring"], INK, 6, f"circle {cx - r + 2},{cy + 40} {cx - r + 12},{cy + 40}"))
        d.append((p["earring"], INK, 6, f"circle {cx + r - 2},{cy + 40} {cx + r + 8},{cy + 40}"))
    return d


PEOPLE = [
    {"skin": "tan", "hair": "short", "hair_color": "#2A1E18", "shirt": "#FF8A3D", "collar": "round", "brows": True},
    {"skin": "light", "hair": "long", "hair_color": "#C8552B", "shirt": "#3FBF7F", "glasses": INK, "collar": "v"},
    {"skin": "deep", "hair": "bald", "hair_color": "#000000", "shirt": "#4C7BFF", "beard": "#2A1E18", "collar": "round"},
    {"skin": "warm", "hair": "bun", "hair_color": "#3B2A20", "shirt": "#FFD43B", "earring": "#FFD43B", "collar": "v",
     "mouth": "grin"},
    {"skin": "brown", "hair": "afro", "hair_color": "#1E1612", "shirt": "#FF7EB6", "collar": "stripes", "mouth": "grin"},
    {"skin": "light", "hair": "short", "hair_color": "#8A5A2B", "shirt": "#22A8A0", "collar": "round", "wink": True,
     "hat": "M150 190 C146 110 200 80 256 80 C312 80 366 110 362 190 Z", "hat_color": "#C2413A",
     "hat_band": "M150 172 C220 160 292 160 362 172"},
    {"skin": "warm", "hair": "bob", "hair_color": "#F2C14E", "shirt": "#6D4AFF", "glasses": "#C2413A", "collar": "round",
     "mouth": "o"},
    {"skin": "tan", "hair": "grey", "hair_color": "#CFCBDA", "shirt": "#C2413A", "moustache": "#CFCBDA",
     "glasses": INK, "collar": "v", "brows": True},
    {"skin": "brown", "hair": "ponytail", "hair_color": "#1E1612", "shirt": "#D7F5E5", "headphones": "#6D4AFF",
     "collar": "round"},
    {"skin": "light", "hair": "spiky", "hair_color": "#E0A93B", "shirt": "#FFE3CF", "freckles": True, "collar": "stripes",
     "mouth": "grin"},
]


def render(draws, path):
    cmd = ["convert", "-size", f"{CANVAS}x{CANVAS}", "xc:none", "-draw", "stroke-linejoin round",
           "-draw", "stroke-linecap round"]
    for fill, stroke, width, prim in draws:
        cmd += ["-fill", fill, "-stroke", stroke, "-strokewidth", str(width),
                "-draw", f"stroke-linejoin round stroke-linecap round {prim}"]
    cmd.append(path)
    subprocess.run(cmd, check=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for i, person in enumerate(PEOPLE, start=1):
            big = os.path.join(tmp, f"{i}.png")
            render(figure(person), big)
            subprocess.run(["convert", big, "-resize", f"{OUT_SIZE}x{OUT_SIZE}", "-strip", "-depth", "8",
                            "-define", "png:compression-level=9", "-define", "png:compression-filter=5",
                            os.path.join(OUT, f"{i:02d}.png")], check=True)


if __name__ == "__main__":
    main()
