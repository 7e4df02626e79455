#!/usr/bin/python3
"""Writes the picture files of the decoder's table, and what Pillow decodes from each, into this folder.

Pillow (Debian's python3-pil) is the independent tool here: every good file is written by it, and the
expected pixels are its own decoding of the same file, as straight RGBA (where a pixel is fully
transparent its colour carries nothing, and the test compares only its alpha). The broken files are good ones
cut short, damaged, or given a header that declares 8,000 pixels on a side (the checksum kept valid
where the format has one, so the size is what a decoder meets first). Run again to regenerate; the
output is deterministic.
"""
import io
import json
import os
import struct
import zlib

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
cases = []


def gradient(mode, width, height, alpha=False):
    image = Image.new("RGBA", (width, height))
    for y in range(height):
        for x in range(width):
            a = 255 if not alpha else (x * 255 // max(width - 1, 1))
            image.putpixel((x, y), ((x * 37) % 256, (y * 59) % 256, ((x + y) * 23) % 256, a))
    return image if mode == "RGBA" else image.convert(mode)


def encoded(image, format_name, **options):
    out = io.BytesIO()
    image.save(out, format_name, **options)
    return out.getvalue()


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def good(name, data, tolerance=0, uniform=False):
    write(name, data)
    decoded = Image.open(io.BytesIO(data))
    decoded.seek(0)
    rgba = decoded.convert("RGBA")
    case = {"file": name, "expect": "ok", "width": rgba.width, "height": rgba.height, "tolerance": tolerance}
    pixels = rgba.tobytes()
    if uniform:
        assert pixels == pixels[:4] * (rgba.width * rgba.height)
        case["uniform"] = list(pixels[:4])
    else:
        write(name + ".rgba", pixels)
        case["rgba"] = name + ".rgba"
    cases.append(case)


def bad(name, data, reason):
    write(name, data)
    cases.append({"file": name, "expect": "error", "reason": reason})


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png_with_size(data, width, height):
    ihdr_body = bytearray(data[16:29])
    ihdr_body[0:8] = struct.pack(">II", width, height)
    return data[:8] + png_chunk(b"IHDR", bytes(ihdr_body)) + data[33:]


def jpeg_with_size(data, width, height):
    out = bytearray(data)
    at = 2
    while at < len(out):
        marker = out[at + 1]
        length = struct.unpack(">H", out[at + 2:at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            out[at + 5:at + 9] = struct.pack(">HH", height, width)
            return bytes(out)
        at += 2 + length
    raise ValueError("no frame header")


def gif_with_size(data, width, height):
    return data[:6] + struct.pack("<HH", width, height) + data[10:]


def webp_lossless_with_size(data, width, height):
    # RIFF header (12), "VP8L" and its length (8), the signature byte, then 14 bits of width - 1 and
    # 14 bits of height - 1, least significant first.
    assert data[12:16] == b"VP8L"
    bits = struct.unpack("<I", data[21:25])[0]
    bits = (bits & ~0x0FFFFFFF) | (width - 1) | ((height - 1) << 14)
    return data[:21] + struct.pack("<I", bits) + data[25:]


def damaged(data, at):
    out = bytearray(data)
    for i in range(at, min(at + 16, len(out))):
        out[i] ^= 0x5A
    return bytes(out)


# PNG
rgba = gradient("RGBA", 13, 7, alpha=True)
png_rgba = encoded(rgba, "PNG")
good("rgba.png", png_rgba)
good("gray.png", encoded(gradient("L", 9, 5), "PNG"))
palette = gradient("RGB", 11, 6).quantize(colors=8)
good("palette_transparent.png", encoded(palette, "PNG", transparency=2))
# Pillow clips 16-bit samples when it converts them to RGBA, so the expected pixels come from its raw
# samples scaled to 8 bits.
gray16 = gradient("L", 5, 3).convert("I").point(lambda v: v * 257 + 100)
gray16_png = encoded(gray16, "PNG")
write("gray16.png", gray16_png)
samples = list(Image.open(io.BytesIO(gray16_png)).getdata())
write("gray16.png.rgba", bytes(c for v in samples for c in (round(v * 255 / 65535),) * 3 + (255,)))
cases.append({"file": "gray16.png", "expect": "ok", "width": 5, "height": 3, "tolerance": 1,
              "rgba": "gray16.png.rgba"})
good("largest.png", encoded(Image.new("1", (4096, 4096), 1), "PNG", optimize=True), uniform=True)
bad("too_wide.png", encoded(Image.new("1", (4097, 10), 0), "PNG"), "image is too large")
bad("declares_8000.png", png_with_size(png_rgba, 8000, 8000), "image is too large")
bad("truncated.png", png_rgba[: len(png_rgba) * 2 // 3], "invalid PNG image")
bad("damaged.png", damaged(png_rgba, 45), "invalid PNG image")

# JPEG (lossy: Pillow decodes with the same library, but leave room for another build of it)
photo = gradient("RGB", 24, 17)
jpeg = encoded(photo, "JPEG", quality=92)
good("baseline.jpg", jpeg, tolerance=3)
good("progressive.jpg", encoded(photo, "JPEG", quality=92, progressive=True), tolerance=3)
good("gray.jpg", encoded(gradient("L", 16, 9), "JPEG", quality=90), tolerance=3)
good("cmyk.jpg", encoded(photo.convert("CMYK"), "JPEG", quality=95), tolerance=6)
bad("declares_8000.jpg", jpeg_with_size(jpeg, 8000, 8000), "image is too large")
bad("truncated.jpg", jpeg[: len(jpeg) // 2], "invalid JPEG image")
bad("header_only.jpg", jpeg[:20], "invalid JPEG image")

# GIF: the first frame is the picture
still = gradient("RGB", 10, 8).quantize(colors=16)
gif = encoded(still, "GIF")
good("still.gif", gif)
good("transparent.gif", encoded(still, "GIF", transparency=3))
good("interlaced.gif", encoded(gradient("RGB", 10, 19).quantize(colors=16), "GIF", interlace=True))
frames = [gradient("RGB", 10, 8).quantize(colors=16), Image.new("RGB", (10, 8), (200, 10, 10)).quantize(colors=4)]
animated_gif = encoded(frames[0], "GIF", save_all=True, append_images=frames[1:], duration=100, loop=0)
write("animated.gif", animated_gif)
cases.append({"file": "animated.gif", "expect": "ok", "width": 10, "height": 8, "tolerance": 0,
              "rgba": "still.gif.rgba"})
bad("declares_8000.gif", gif_with_size(gif, 8000, 8000), "image is too large")
bad("truncated.gif", gif[: len(gif) - 30], "invalid GIF image")

# WebP
lossless = encoded(rgba, "WEBP", lossless=True)
good("lossless.webp", lossless)
good("lossy.webp", encoded(photo, "WEBP", quality=90), tolerance=12)
webp_frames = [gradient("RGBA", 12, 9, alpha=True), Image.new("RGBA", (12, 9), (0, 0, 255, 255))]
animated_webp = encoded(webp_frames[0], "WEBP", save_all=True, append_images=webp_frames[1:], lossless=True,
                        duration=100)
good("animated.webp", animated_webp)
bad("declares_8000.webp", webp_lossless_with_size(lossless, 8000, 8000), "image is too large")
bad("truncated.webp", lossless[: len(lossless) // 2], "invalid WebP image")

# Not a picture of any of the four formats, whatever its name says
bad("wrong_magic.png", b"\x88" + png_rgba[1:], "unrecognised image format")
bad("bitmap.png", encoded(gradient("RGB", 4, 4), "BMP"), "unrecognised image format")
bad("text.jpg", b"<html>not found</html>", "unrecognised image format")
bad("empty.gif", b"", "unrecognised image format")
bad("riff_wave.webp", b"RIFF\x24\x00\x00\x00WAVEfmt ", "unrecognised image format")

with open(os.path.join(HERE, "cases.json"), "w") as f:
    json.dump(cases, f, indent=1)
    f.write("\n")
