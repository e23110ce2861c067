#!/bin/sh
# Writes the seed corpora of the fuzz targets into <folder>/<target>/: small
# inputs of each format, made here with the project's own texts and the
# installed tools (ImageMagick, SoX, Python's zlib). Usage:
#   fuzz/make_seeds.sh <folder> [sq program, for precompiled-closure seeds]
set -eu
OUT="$1"
SQ="${2:-}"
HERE="$(cd "$(dirname "$0")" && pwd)"

mkdir -p "$OUT/compile_fuzzer" "$OUT/read_closure_fuzzer" "$OUT/zstream_fuzzer" "$OUT/fs_resolve_fuzzer" \
         "$OUT/image_fuzzer" "$OUT/sound_decode_fuzzer" "$OUT/load_object_fuzzer" "$OUT/reentry_fuzzer" \
         "$OUT/font_fuzzer"

# Scripts: one construct family each.
s="$OUT/compile_fuzzer"
cat > "$s/arith.nut" <<'NUT'
local a = 7, b = 3.5; local c = a * b - (a % 2) / 1.0 + ((a << 3) >>> 1); return c <=> 4 ? a & 6 | ~b.tointeger() ^ 5 : -a;
NUT
cat > "$s/tables.nut" <<'NUT'
local t = {x = 1, y = [1, 2, 3], "z": {w = null}}; t.q <- t.x + t.y.len(); delete t.x;
foreach (k, v in t) print(k + "=" + v); t.y.sort(@(a, b) b <=> a); return t.y.map(@(v) v * 2).reduce(@(a, b) a + b);
NUT
cat > "$s/classes.nut" <<'NUT'
class A { x = 0; static n = 1; constructor(v) { x = v } function get() { return x } function _tostring() { return "A" + x } }
class B extends A { function get() { return base.get() + 1 } function _add(o) { return B(x + o.x) } }
local b = B(2) + B(3); return b.get() + (b instanceof A ? 1 : 0) + typeof b + b;
NUT
cat > "$s/generators.nut" <<'NUT'
function gen(n) { for (local i = 0; i < n; i++) yield i; return -1 }
local g = gen(3), s = 0; while (g.getstatus() != "dead") { local v = resume g; if (v != null) s += v }
local th = newthread(function(a) { local b = suspend(a + 1); return b * 2 }); th.call(1); return s + th.wakeup(5);
NUT
cat > "$s/errors.nut" <<'NUT'
try { throw {code = 3} } catch (e) { print(e.code) }
try { local x = null; x.y = 1 } catch (e) { print(e) }
function r(n) { return n <= 0 ? 0 : 1 + r(n - 1) } return r(50);
NUT
cat > "$s/strings.nut" <<'NUT'
local s = @"verbatim ""quote""" + "\t\x41\u00e9" + 'c'; local f = format("%d %5.2f %s %x", 12, 3.14159, s, 255);
local re = regexp(@"(\w+)@(\w+)"); local m = re.capture("name@host"); return split(f, " ").len() + strip("  x  ") + s.slice(1, 3) + m.len();
NUT
cat > "$s/switch_enum.nut" <<'NUT'
enum Color { Red, Green = 5, Blue } const Limit = 3;
local out = []; for (local i = 0; i < Limit * 3; i++) { switch (i % 4) { case 0: out.append(Color.Red); break; case 1: continue; default: out.push(i) } }
local arr = array(4, 0); arr[2] = clone out; return out.len() + Color.Blue;
NUT
cat > "$s/closures.nut" <<'NUT'
function counter() { local n = 0; return function() { return ++n } }
local c = counter(); c(); c(); local v = {n = 3}; local f = function(...) { return vargv.len() + this.n }.bindenv(v);
return c() + f(1, 2) + ::getroottable().len();
NUT
printf 'local = function ( { [ 1, ' > "$s/broken.nut"

# Precompiled closures of the same scripts, when an sq program is given.
if [ -n "$SQ" ]; then
  for f in "$s"/*.nut; do
    name="$(basename "$f" .nut)"
    if "$SQ" -c "$f" -o "$OUT/read_closure_fuzzer/$name.bytecode" >/dev/null 2>&1; then
      # Without the four-byte file marker: the reader starts at the closure.
      tail -c +5 "$OUT/read_closure_fuzzer/$name.bytecode" > "$OUT/read_closure_fuzzer/$name"
    fi
    rm -f "$OUT/read_closure_fuzzer/$name.bytecode"
  done
fi

# zlib streams: the first two bytes are the target's buffer and piece sizes.
python3 - "$OUT/zstream_fuzzer" <<'PY'
import os, sys, zlib
out = sys.argv[1]
texts = [b"", b"a", b"hello hello hello hello", bytes(range(256)) * 4, b"\0" * 5000]
for i, t in enumerate(texts):
    for level in (0, 9):
        with open(os.path.join(out, "z%d_%d" % (i, level)), "wb") as f:
            f.write(bytes([i * 37 % 256, 3 + i * 50]) + zlib.compress(t, level))
with open(os.path.join(out, "concat"), "wb") as f:
    f.write(b"\x04\x10" + zlib.compress(b"one") + zlib.compress(b"two"))
PY

# Script paths.
p="$OUT/fs_resolve_fuzzer"
n=0
for path in "" "a/b.txt" "/data" "/data/" "/data/a.txt" "/common/system/x.png" "/engine" 'a\b' "dir/.hidden" \
            "../a" "notes..txt" "C:/x" '\x' "~x" ".x" "/" "/Data/x" "/database/x" "/data\\x" "/engine//x"; do
  printf '%s' "$path" > "$p/path$n"
  n=$((n + 1))
done

# Images: a few formats the decoder reads, a few pixels each.
i="$OUT/image_fuzzer"
if command -v convert >/dev/null 2>&1; then
  convert -size 3x2 xc:red -fill blue -draw "point 1,1" "$i/red.png"
  convert -size 4x4 gradient:white-black -alpha set "$i/gray.png"
  for ext in bmp gif tga jpg pcx ppm tif; do
    convert -size 5x3 plasma:fractal -seed 7 "$i/plasma.$ext" 2>/dev/null || true
  done
fi
# Two damaged PNG shapes that once hung the decoder: a tIME chunk claiming
# 8 MB in a small file, and a file cut inside its first ancillary chunks.
python3 - "$i" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
pixels = zlib.compress(b"".join(b"\0" + b"\xff\x00\x00\x80" * 17 for _ in range(13)))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 17, 13, 8, 6, 0, 0, 0))
       + chunk(b"gAMA", struct.pack(">I", 45455)) + chunk(b"cHRM", bytes(32))
       + chunk(b"tIME", bytes([7, 234, 12, 20, 21, 0, 0])) + chunk(b"IDAT", pixels) + chunk(b"IEND", b""))
at = png.index(b"tIME") - 4
open(sys.argv[1] + "/time-length.png", "wb").write(png[:at] + b"\x00\x7f\x00\x07" + png[at + 4:])
open(sys.argv[1] + "/cut-57.png", "wb").write(png[:57])
PY

# Sounds: a short tone in each container the decoder reads.
a="$OUT/sound_decode_fuzzer"
if command -v sox >/dev/null 2>&1; then
  for ext in wav flac ogg aiff au; do
    sox -n -r 8000 -c 1 "$a/tone.$ext" synth 0.02 sine 440 2>/dev/null || true
  done
  sox -n -r 11025 -c 2 -b 8 "$a/stereo8.wav" synth 0.02 square 300 2>/dev/null || true
  sox -n -r 8000 -c 1 "$a/tone.mp3" synth 0.05 sine 440 2>/dev/null || true
fi

# Object dumps: the target's dictionary (load_object.dict) carries the format's words.
printf 'null' > "$OUT/load_object_fuzzer/empty"
# Re-entry scripts: each byte picks a fragment. Counting up walks every
# action through every callback once; the others repeat one trigger.
python3 - "$OUT/reentry_fuzzer" <<'PY'
import sys
out = sys.argv[1]
open(out + "/counting", "wb").write(bytes(range(256)))
for trigger in (0, 16, 21, 22, 23):
    open(out + "/trigger-%d" % trigger, "wb").write(bytes([0] * 40 + [trigger, 2, 0, 5, 17, 18] * 8))
PY
# Fonts: a TrueType font of two glyphs (.notdef and a square for "A"), the
# tables FreeType needs and no more, built here byte by byte.
python3 - "$OUT/font_fuzzer" <<'PY'
import struct, sys
def table_checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF
def font():
    glyphs = [b"", struct.pack(">hhhhhH", 1, 100, 0, 500, 700, 3) + struct.pack(">H", 0) + bytes([1, 1, 1, 1])
              + struct.pack(">hhhh", 100, 400, 0, -400) + struct.pack(">hhhh", 0, 0, 700, 0)]
    glyphs = [g + b"\0" * (-len(g) % 4) for g in glyphs]
    n = len(glyphs)
    glyf = b"".join(glyphs)
    offsets = [0]
    for g in glyphs: offsets.append(offsets[-1] + len(g))
    loca = b"".join(struct.pack(">H", o // 2) for o in offsets)
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, 1000, 0, 0,
                       0, 0, 500, 700, 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 600, 0, 0, 500, 1, 0, 0, 0, 0, 0, 0, 0, n)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, n, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    hmtx = struct.pack(">HhHh", 600, 0, 600, 100)
    seg = [(0x41, 0x41, 1 - 0x41), (0xFFFF, 0xFFFF, 1)]
    segx2 = len(seg) * 2
    sub = struct.pack(">HHHHHHH", 4, 16 + 8 * len(seg), 0, segx2, 4, 1, 0)
    sub += b"".join(struct.pack(">H", s[1]) for s in seg) + b"\0\0"
    sub += b"".join(struct.pack(">H", s[0]) for s in seg)
    sub += b"".join(struct.pack(">h", s[2]) for s in seg)
    sub += b"".join(struct.pack(">H", 0) for s in seg)
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
    tables = {b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx, b"loca": loca, b"maxp": maxp}
    tags = sorted(tables)
    out = struct.pack(">IHHHH", 0x00010000, len(tags), 64, 2, len(tags) * 16 - 64)
    offset = 12 + 16 * len(tags)
    body = b""
    for tag in tags:
        data = tables[tag]
        out += struct.pack(">4sIII", tag, table_checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + body
# the first byte picks the pixel size (see FontFuzzer.cpp)
for size in (15, 47):
    open(sys.argv[1] + "/square-%d.ttf" % (size + 1), "wb").write(bytes([size]) + font())
PY
echo "make_seeds: seeds in $OUT"
