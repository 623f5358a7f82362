#!/usr/bin/env python3
"""Draws Morvella's pictures and icon as PNG files (standard library only).

Every picture is drawn on a 16 x 16 grid of its own design and rendered with 8 x 8 supersampling
at 16 and 32 pixels (the second as the @2x file), 32-bit RGBA with transparency. The program icon is
rendered at 16, 32, 48, 128 and 256 pixels, and written once more as SVG from the same shapes.
Run from anywhere: python3 resources/make_pictures.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 8  # samples per pixel along each axis


def png_bytes(size, rgba):
    raw = b''.join(b'\x00' + bytes(rgba[y * size * 4:(y + 1) * size * 4]) for y in range(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)

    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


class Canvas:
    """Shapes in grid units (0..16); colours as (r, g, b, a) with 0..255."""

    def __init__(self, size):
        self.size = size
        self.n = size * SS
        self.scale = self.n / 16.0
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(self.n * self.n)]  # premultiplied

    def _blend(self, i, colour):
        r, g, b, a = colour
        a /= 255.0
        p = self.px[i]
        p[0] = r / 255.0 * a + p[0] * (1 - a)
        p[1] = g / 255.0 * a + p[1] * (1 - a)
        p[2] = b / 255.0 * a + p[2] * (1 - a)
        p[3] = a + p[3] * (1 - a)

    def fill(self, inside, colour, box=(0, 0, 16, 16)):
        x0 = max(0, int(box[0] * self.scale) - 1)
        y0 = max(0, int(box[1] * self.scale) - 1)
        x1 = min(self.n, int(box[2] * self.scale) + 2)
        y1 = min(self.n, int(box[3] * self.scale) + 2)
        for sy in range(y0, y1):
            y = (sy + 0.5) / self.scale
            for sx in range(x0, x1):
                if inside((sx + 0.5) / self.scale, y):
                    self._blend(sy * self.n + sx, colour)

    def rect(self, x0, y0, x1, y1, colour):
        self.fill(lambda x, y: x0 <= x < x1 and y0 <= y < y1, colour, (x0, y0, x1, y1))

    def frame(self, x0, y0, x1, y1, colour, w=1.0):
        self.fill(lambda x, y: x0 <= x < x1 and y0 <= y < y1 and not (x0 + w <= x < x1 - w and y0 + w <= y < y1 - w),
                  colour, (x0, y0, x1, y1))

    def polygon(self, points, colour):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]

        def inside(x, y):
            hit = False
            j = len(points) - 1
            for i in range(len(points)):
                xi, yi = points[i]
                xj, yj = points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    hit = not hit
                j = i
            return hit

        self.fill(inside, colour, (min(xs), min(ys), max(xs), max(ys)))

    def circle(self, cx, cy, r, colour):
        self.fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour, (cx - r, cy - r, cx + r, cy + r))

    def ring(self, cx, cy, r, w, colour):
        self.fill(lambda x, y: (r - w) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour,
                  (cx - r, cy - r, cx + r, cy + r))

    def line(self, x0, y0, x1, y1, w, colour):
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy)

        def inside(x, y):
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (length * length)))
            return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= w / 2

        self.fill(inside, colour, (min(x0, x1) - w, min(y0, y1) - w, max(x0, x1) + w, max(y0, y1) + w))

    def rgba(self):
        out = []
        area = SS * SS
        for y in range(self.size):
            for x in range(self.size):
                acc = [0.0, 0.0, 0.0, 0.0]
                for sy in range(y * SS, (y + 1) * SS):
                    row = sy * self.n
                    for sx in range(x * SS, (x + 1) * SS):
                        p = self.px[row + sx]
                        acc[0] += p[0]
                        acc[1] += p[1]
                        acc[2] += p[2]
                        acc[3] += p[3]
                a = acc[3] / area
                if a <= 0:
                    out += [0, 0, 0, 0]
                else:
                    out += [round(min(1.0, acc[i] / area / a) * 255) for i in range(3)] + [round(a * 255)]
        return out


OUTLINE = (60, 60, 60, 255)
PAPER = (252, 252, 248, 255)
FOLDER = (232, 182, 62, 255)
FOLDER_DARK = (178, 128, 30, 255)
DISK = (52, 96, 168, 255)
DISK_DARK = (28, 54, 104, 255)
RED = (206, 40, 40, 255)
GREEN = (40, 160, 60, 255)
BLUE = (40, 110, 200, 255)


def page(c, x0=3, y0=1, x1=13, y1=15, lines=True):
    c.polygon([(x0, y0), (x1 - 3, y0), (x1, y0 + 3), (x1, y1), (x0, y1)], OUTLINE)
    c.polygon([(x0 + 1, y0 + 1), (x1 - 3.4, y0 + 1), (x1 - 1, y0 + 3.4), (x1 - 1, y1 - 1), (x0 + 1, y1 - 1)], PAPER)
    c.polygon([(x1 - 3, y0), (x1, y0 + 3), (x1 - 3, y0 + 3)], (200, 200, 200, 255))
    if lines:
        for y in range(y0 + 5, y1 - 1, 2):
            c.rect(x0 + 2.5, y, x1 - 2.5, y + 0.8, (150, 150, 160, 255))


def folder(c):
    c.polygon([(0.5, 3), (5.5, 3), (7, 4.5), (14.5, 4.5), (14.5, 14), (0.5, 14)], FOLDER_DARK)
    c.polygon([(0.5, 6.5), (15.5, 6.5), (14.5, 14), (0.5, 14)], FOLDER)
    c.line(0.5, 6.5, 15.5, 6.5, 0.7, FOLDER_DARK)


def disk(c):
    c.polygon([(1, 1), (13, 1), (15, 3), (15, 15), (1, 15)], DISK_DARK)
    c.rect(2, 2, 14, 14, DISK)
    c.rect(4, 1.5, 12, 6.5, (235, 235, 235, 255))
    c.rect(9.5, 2.3, 11, 5.7, DISK_DARK)
    c.rect(3.5, 9, 12.5, 15, (250, 250, 250, 255))
    c.rect(4.5, 10.5, 11.5, 11.2, (170, 170, 180, 255))
    c.rect(4.5, 12.3, 11.5, 13, (170, 170, 180, 255))


def red_x(c, x0=2.5, y0=2.5, x1=13.5, y1=13.5, w=3.0):
    c.line(x0, y0, x1, y1, w, RED)
    c.line(x0, y1, x1, y0, w, RED)


def picture(index, c):
    if index == 0:  # new list: a blank page
        page(c, lines=False)
    elif index == 1:  # load a word list: open folder
        folder(c)
        c.rect(4, 9, 12, 9.8, FOLDER_DARK)
    elif index == 2:  # save: disk
        disk(c)
    elif index == 3:  # save as: disk with a pen
        disk(c)
        c.line(15, 6, 8, 13, 3.0, OUTLINE)
        c.line(15, 6, 8, 13, 1.8, (240, 200, 60, 255))
        c.polygon([(8.6, 11.4), (9.6, 12.4), (6.8, 14.2)], OUTLINE)
    elif index == 4:  # add: green plus
        c.rect(6.5, 2, 9.5, 14, GREEN)
        c.rect(2, 6.5, 14, 9.5, GREEN)
    elif index == 5:  # clear and remove: red cross
        red_x(c)
    elif index == 6:  # spare: a list of lines
        c.rect(2, 2, 14, 14, OUTLINE)
        c.rect(3, 3, 13, 13, PAPER)
        for y in (4.5, 7.5, 10.5):
            c.rect(4, y, 5.5, y + 1.5, BLUE)
            c.rect(6.5, y + 0.3, 12, y + 1.1, (120, 120, 130, 255))
    elif index == 7:  # load files: folder with a page in it
        c.polygon([(0.5, 3), (5.5, 3), (7, 4.5), (14.5, 4.5), (14.5, 14), (0.5, 14)], FOLDER_DARK)
        page(c, 4, 1, 12, 11, lines=True)
        c.polygon([(0.5, 7.5), (15.5, 7.5), (14.5, 14), (0.5, 14)], FOLDER)
        c.line(0.5, 7.5, 15.5, 7.5, 0.7, FOLDER_DARK)
    elif index == 8:  # exit: door with an arrow leaving it
        c.rect(2, 1, 9, 15, (120, 72, 36, 255))
        c.rect(3, 2, 8, 15, (170, 110, 60, 255))
        c.circle(6.8, 8.5, 0.7, (250, 220, 90, 255))
        c.rect(8, 7, 12, 10, RED)
        c.polygon([(11.5, 4.5), (15.5, 8.5), (11.5, 12.5)], RED)
    elif index == 9:  # about: blue "i" in a circle
        c.circle(8, 8, 7.2, BLUE)
        c.circle(8, 4.6, 1.3, PAPER)
        c.rect(6.8, 6.9, 9.2, 12.6, PAPER)
    elif index == 10:  # start: green triangle
        c.polygon([(3.5, 1.5), (14, 8), (3.5, 14.5)], (20, 110, 40, 255))
        c.polygon([(4.7, 3.6), (12, 8), (4.7, 12.4)], GREEN)


class SvgCanvas:
    """The same shapes as Canvas, written as SVG on a 16 x 16 view box."""

    def __init__(self):
        self.shapes = []

    @staticmethod
    def _paint(colour):
        r, g, b, a = colour
        paint = f'fill="#{r:02x}{g:02x}{b:02x}"'
        return paint if a == 255 else paint + f' fill-opacity="{a / 255:.3g}"'

    def rect(self, x0, y0, x1, y1, colour):
        self.shapes.append(f'<rect x="{x0:g}" y="{y0:g}" width="{x1 - x0:g}" height="{y1 - y0:g}" '
                           f'{self._paint(colour)}/>')

    def polygon(self, points, colour):
        coords = ' '.join(f'{x:g},{y:g}' for x, y in points)
        self.shapes.append(f'<polygon points="{coords}" {self._paint(colour)}/>')

    def circle(self, cx, cy, r, colour):
        self.shapes.append(f'<circle cx="{cx:g}" cy="{cy:g}" r="{r:g}" {self._paint(colour)}/>')

    def line(self, x0, y0, x1, y1, w, colour):
        r, g, b, a = colour
        self.shapes.append(f'<line x1="{x0:g}" y1="{y0:g}" x2="{x1:g}" y2="{y1:g}" stroke="#{r:02x}{g:02x}{b:02x}" '
                           f'stroke-width="{w:g}" stroke-linecap="round"/>')

    def svg(self):
        body = ''.join(f'  {shape}\n' for shape in self.shapes)
        return ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 16 16">\n'
                + body + '</svg>\n')


def program_icon(c):
    # A page whose word turns into another: two bars joined by an arrow.
    page(c, 2, 0.5, 14, 15.5, lines=False)
    c.rect(4, 4, 12, 6, (150, 150, 160, 255))
    c.rect(4, 11, 12, 13, GREEN)
    c.rect(7.3, 6.5, 8.7, 9, BLUE)
    c.polygon([(5.5, 8.5), (10.5, 8.5), (8, 10.8)], BLUE)


NAMES = ['00-new', '01-open-list', '02-save', '03-save-as', '04-add', '05-remove', '06-spare', '07-open-files',
         '08-exit', '09-about', '10-start']


def write(path, size, draw):
    c = Canvas(size)
    draw(c)
    with open(path, 'wb') as f:
        f.write(png_bytes(size, c.rgba()))


def main():
    images = os.path.join(HERE, 'images')
    os.makedirs(images, exist_ok=True)
    for index, name in enumerate(NAMES):
        write(os.path.join(images, name + '.png'), 16, lambda c: picture(index, c))
        write(os.path.join(images, name + '@2x.png'), 32, lambda c: picture(index, c))
    icons = os.path.join(HERE, 'icons')
    os.makedirs(icons, exist_ok=True)
    for size in (16, 32, 48, 128, 256):
        write(os.path.join(icons, f'morvella-{size}.png'), size, program_icon)
    svg = SvgCanvas()
    program_icon(svg)
    with open(os.path.join(icons, 'morvella.svg'), 'w', encoding='utf-8') as f:
        f.write(svg.svg())


if __name__ == '__main__':
    main()
