#!/usr/bin/python3
# tests/e2e/contrast.py - the contrast of a button's caption with its ground, in a screenshot of it.
#
#   contrast.py PPM   a binary PPM (P6) of one button; prints "RATIO GROUND INK": the
#                     WCAG contrast ratio of the caption's ink (the pixel farthest in
#                     luminance from the ground) with its ground (the commonest colour
#                     inside the frame), and both as #RRGGBB
import collections
import sys


def luminance(rgb):
    def channel(v):
        s = v / 255.0
        return s / 12.92 if s <= 0.04045 else ((s + 0.055) / 1.055) ** 2.4

    r, g, b = rgb
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def read_ppm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:  # magic, width, height, maximum, comments skipped
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:]
    return width, height, [tuple(pixels[i:i + 3]) for i in range(0, width * height * 3, 3)]


def main(argv):
    width, height, pixels = read_ppm(argv[1])
    inside = [pixels[y * width + x] for y in range(4, height - 4) for x in range(4, width - 4)]
    ground = collections.Counter(inside).most_common(1)[0][0]
    ink = max(inside, key=lambda c: abs(luminance(c) - luminance(ground)))
    a, b = luminance(ground), luminance(ink)
    ratio = (max(a, b) + 0.05) / (min(a, b) + 0.05)
    print("%.2f #%02X%02X%02X #%02X%02X%02X" % ((ratio,) + ground + ink))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
