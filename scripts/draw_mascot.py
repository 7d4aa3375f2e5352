#!/usr/bin/env python3
"""Draws the mascot and area sprite strips (original artwork) with ImageMagick.

Each strip is a row of square frames; the app plays them left to right.
Run from the repository root: python3 scripts/draw_mascot.py
"""
import math
import os
import subprocess
import tempfile

SIZE = 160
INK = "#1E1B2E"
VIOLET = "#6D4AFF"
LAVENDER = "#EEE9FF"
PEACH = "#FFE3CF"
ORANGE = "#FF8A3D"
MINT = "#D7F5E5"
GREEN = "#3FBF7F"
YELLOW = "#FFD43B"
OUT = os.path.join("assets", "mascot")


def frame(path, draws):
    cmd = ["convert", "-size", f"{SIZE}x{SIZE}", "xc:none", "-strokewidth", "5", "-stroke", INK]
    for fill, d in draws:
        cmd += ["-fill", fill, "-draw", d]
    cmd.append(path)
    subprocess.run(cmd, check=True)


def kirr(i, n, wave=True, blink=True):
    t = i / n
    bob = -4 * math.sin(t * 2 * math.pi)
    cx, cy = 80, 88 + bob
    arm = 30 * math.sin(t * 2 * math.pi * 2) if wave else 0
    ax = cx + 52 + 10 * math.cos(math.radians(arm - 40))
    ay = cy - 30 + 14 * math.sin(math.radians(arm - 40))
    d = [
        (VIOLET, f"ellipse {ax:.1f},{ay:.1f} 12,18 0,360"),
        (VIOLET, f"ellipse {cx},{cy:.1f} 56,50 0,360"),
        (VIOLET, f"ellipse {cx - 30},{cy - 44:.1f} 12,16 0,360"),
        (VIOLET, f"ellipse {cx + 30},{cy - 44:.1f} 12,16 0,360"),
        (VIOLET, f"ellipse {cx},{cy + 2:.1f} 54,46 0,360"),
    ]
    closed = blink and i in (3, 4)
    for ex in (cx - 20, cx + 20):
        if closed:
            d.append(("none", f"line {ex - 9},{cy - 8:.1f} {ex + 9},{cy - 8:.1f}"))
        else:
            d.append(("white", f"ellipse {ex},{cy - 8:.1f} 11,13 0,360"))
            d.append((INK, f"circle {ex + 2},{cy - 6:.1f} {ex + 6},{cy - 6:.1f}"))
    d.append(("none", f"arc {cx - 14},{cy + 4:.1f} {cx + 14},{cy + 24:.1f} 20,160"))
    d.append((YELLOW, f"circle {cx - 36},{cy + 10:.1f} {cx - 30},{cy + 10:.1f}"))
    d.append((YELLOW, f"circle {cx + 36},{cy + 10:.1f} {cx + 42},{cy + 10:.1f}"))
    return d


def work(i, n):
    t = i / (n - 1)
    lift = -6 * math.sin(t * math.pi)
    d = [(LAVENDER, f"roundrectangle 36,{40 + lift:.1f} 124,{128 + lift:.1f} 18,18")]
    # The check grows in two strokes.
    x0, y0, x1, y1, x2, y2 = 56, 84 + lift, 74, 104 + lift, 106, 62 + lift
    a = min(1.0, t * 2)
    b = max(0.0, t * 2 - 1)
    if a > 0:
        d.append(("none", f"line {x0},{y0:.1f} {x0 + (x1 - x0) * a:.1f},{y0 + (y1 - y0) * a:.1f}"))
    if b > 0:
        d.append(("none", f"line {x1},{y1:.1f} {x1 + (x2 - x1) * b:.1f},{y1 + (y2 - y1) * b:.1f}"))
    return d


def eat(i, n):
    t = i / n
    d = []
    for k, sx in enumerate((62, 80, 98)):
        p = (t + k / 3) % 1
        y = 62 - 30 * p
        d.append(("none", f"bezier {sx},{y + 16:.1f} {sx - 8},{y + 8:.1f} {sx + 8},{y:.1f} {sx},{y - 8:.1f}"))
    d.append((PEACH, "path 'M 26,86 L 134,86 A 54,48 0 0 1 26,86 Z'"))
    d.append((ORANGE, "roundrectangle 60,128 100,138 5,5"))
    return d


def train(i, n):
    t = i / n
    y = 80 - 22 * math.sin(t * 2 * math.pi)
    return [
        ("none", f"line 44,{y:.1f} 116,{y:.1f}"),
        (MINT, f"roundrectangle 26,{y - 26:.1f} 46,{y + 26:.1f} 6,6"),
        (MINT, f"roundrectangle 114,{y - 26:.1f} 134,{y + 26:.1f} 6,6"),
        (GREEN, f"roundrectangle 16,{y - 16:.1f} 28,{y + 16:.1f} 4,4"),
        (GREEN, f"roundrectangle 132,{y - 16:.1f} 144,{y + 16:.1f} 4,4"),
    ]


def strip(name, frames, draw):
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i in range(frames):
            p = os.path.join(tmp, f"{i}.png")
            frame(p, draw(i, frames))
            paths.append(p)
        subprocess.run(["convert", *paths, "+append", "-define", "webp:lossless=true",
                        os.path.join(OUT, f"{name}-sprite.webp")], check=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    strip("kirr", 8, kirr)
    strip("work", 8, work)
    strip("eat", 8, eat)
    strip("train", 7, train)
    frame(os.path.join(OUT, "kirr.png"), kirr(0, 8, wave=False, blink=False))
    done = kirr(2, 8, blink=False)
    for sx, sy in ((22, 30), (138, 24), (132, 132)):
        done.append((YELLOW, f"polygon {sx},{sy - 12} {sx + 4},{sy - 4} {sx + 12},{sy} {sx + 4},{sy + 4} "
                             f"{sx},{sy + 12} {sx - 4},{sy + 4} {sx - 12},{sy} {sx - 4},{sy - 4}"))
    frame(os.path.join(OUT, "done.png"), done)


if __name__ == "__main__":
    main()
