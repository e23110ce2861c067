#!/usr/bin/env python3
"""The bundled demo game on the real engine.

Every case runs build/run/engine as a process from a fresh temporary copy of
the run layout (with the game's current sources as data/), on the display in
DISPLAY or an Xvfb started here, with audio going to SDL's disk driver.

    demo_test.py <run layout> <game source folder> [<sq program>]

With the sq program, one case also plays the game precompiled with sq -c.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

RUN_DIR = None
GAME_DIR = None
SQ = None
ENV = None
XVFB = None

SPRITES = ["paddle", "ball", "brick", "spark", "icon", "font"]
TABLE_MARKER = bytes.fromhex("21832188")  # an object dump of a table


def read_png(path):
    """(width, height, list of pixel tuples) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, color_type = header[:4]
    if depth != 8 or color_type not in (2, 6):
        raise ValueError("%s: unsupported PNG (depth %d, colour type %d)" % (path, depth, color_type))
    bpp = 4 if color_type == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        prev = line
    pixels = [tuple(row[x * bpp:x * bpp + bpp]) for row in rows for x in range(width)]
    return width, height, pixels


def start_xvfb():
    """Starts a private X server; returns it and its DISPLAY value."""
    read_fd, write_fd = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    if not number.strip():
        server.kill()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number.decode().strip()


def engine_env(display):
    env = dict(os.environ)
    env["DISPLAY"] = display
    env["SDL_VIDEODRIVER"] = "x11"
    env["SDL_AUDIODRIVER"] = "disk"
    # Mesa's software renderer can deadlock at process exit (SDL_Quit ->
    # XCloseDisplay joins llvmpipe's worker threads, which wait in a barrier);
    # rendering on the main thread has no workers to join.
    env.setdefault("LP_NUM_THREADS", "0")
    return env


def start_display():
    """The environment for the engine: DISPLAY as given, else a private Xvfb."""
    global XVFB
    display = os.environ.get("DISPLAY")
    if not display:
        XVFB, display = start_xvfb()
    return engine_env(display)


class Layout:
    """A temporary copy of the run layout with the game's sources as data/."""

    def __init__(self, env):
        self.base_env = env
        self.root = tempfile.mkdtemp(prefix="caldra-demo-")
        shutil.copy2(os.path.join(RUN_DIR, "engine"), self.root)
        common = os.path.join(RUN_DIR, "common")
        if os.path.isdir(common):
            shutil.copytree(common, os.path.join(self.root, "common"))
        shutil.copytree(GAME_DIR, os.path.join(self.root, "data"))
        self.data = os.path.join(self.root, "data")
        self.audio = os.path.join(self.root, "audio.raw")

    def env(self):
        env = dict(self.base_env)
        env["SDL_DISKAUDIOFILE"] = self.audio
        return env

    def command(self, *args):
        command = [os.path.join(self.root, "engine")]
        for arg in args:
            command += ["-arg", arg]
        return command

    def run(self, *args):
        """Runs the engine to its end; returns the log's lines."""
        result = subprocess.run(self.command(*args), cwd=self.root, env=self.env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
        if result.returncode != 0:
            raise AssertionError("engine exited with %d: %s" % (result.returncode, result.stderr.decode()))
        return self.log()

    def log(self):
        """The log's lines; none before the engine has created it."""
        try:
            with open(os.path.join(self.root, "log.txt"), encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def path(self, name):
        return os.path.join(self.data, name)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class DemoTestCase(unittest.TestCase):
    def setUp(self):
        self.layout = Layout(ENV)

    def tearDown(self):
        self.layout.remove()

    def assertCleanLog(self, lines):
        errors = [line for line in lines if line.startswith("Error")]
        self.assertEqual(errors, [], "log.txt has Error lines:\n" + "\n".join(lines))
        self.assertIn("Info   : Run game", lines)

    def assertLogged(self, lines, text):
        self.assertTrue(any(text in line for line in lines), "no log line with %r in:\n%s" % (text, "\n".join(lines)))

    def assertNotLogged(self, lines, text):
        self.assertFalse(any(text in line for line in lines), "a log line has %r:\n%s" % (text, "\n".join(lines)))


class FirstStart(DemoTestCase):
    def test_unattended_run_plays_draws_sounds_and_saves(self):
        lines = self.layout.run("frames=400", "fps=0", "screenshot=shot.png")
        self.assertCleanLog(lines)
        self.assertLogged(lines, "art: drew 6 image(s)")
        self.assertLogged(lines, "demo: game started")
        self.assertLogged(lines, "demo: ended after 400 frames")

        # the last frame: the window's size, a picture rather than one colour
        width, height, pixels = read_png(self.layout.path("shot.png"))
        self.assertEqual((width, height), (640, 480))
        colours = set(p[:3] for p in pixels)
        self.assertGreater(len(colours), 50, "the screenshot is nearly blank")
        lit = sum(1 for p in pixels if max(p[:3]) > 100)
        self.assertGreater(lit, 2000, "the screenshot shows almost nothing")

        # sprites drawn at first start and kept as PNGs
        for name in SPRITES:
            w, h, sprite = read_png(self.layout.path("art/%s.png" % name))
            self.assertTrue(w > 0 and h > 0)
            self.assertGreater(len(set(sprite)), 1, name + ".png is one colour")

        with open(self.layout.path("settings.json")) as f:
            settings = json.load(f)
        self.assertEqual(settings["start_lives"], 3)
        self.assertIn("music_volume", settings)

        with open(self.layout.path("highscore.dat"), "rb") as f:
            self.assertEqual(f.read(4), TABLE_MARKER)

        # the music and the effects reached the audio device
        with open(self.layout.audio, "rb") as f:
            audio = f.read()
        self.assertTrue(any(audio), "only silence reached the audio device")


class LaterStarts(DemoTestCase):
    def test_second_start_loads_what_the_first_saved(self):
        self.layout.run("frames=300", "fps=0")
        with open(self.layout.path("highscore.dat"), "rb") as f:
            first = f.read()
        lines = self.layout.run("frames=60", "fps=0")
        self.assertCleanLog(lines)
        self.assertLogged(lines, "settings: loaded settings.json")
        self.assertLogged(lines, "scores: high score")
        self.assertNotLogged(lines, "art: drew")
        self.assertTrue(first.startswith(TABLE_MARKER))

    def test_edited_settings_take_effect(self):
        os.makedirs(self.layout.data, exist_ok=True)
        with open(self.layout.path("settings.json"), "w") as f:
            f.write('{ "start_lives": 1, "music": false, "unknown": [1, 2], "paddle_speed": "fast" }\n')
        lines = self.layout.run("frames=900", "fps=0")
        self.assertCleanLog(lines)
        self.assertLogged(lines, "settings: loaded settings.json")
        self.assertLogged(lines, "demo: game over")
        with open(self.layout.path("settings.json")) as f:
            settings = json.load(f)
        self.assertEqual(settings["start_lives"], 1)
        self.assertEqual(settings["paddle_speed"], 9, "a value of the wrong type must be ignored")

    def test_damaged_files_are_replaced(self):
        os.makedirs(self.layout.path("art"), exist_ok=True)
        with open(self.layout.path("settings.json"), "w") as f:
            f.write('{"music_volume": 50,')
        with open(self.layout.path("highscore.dat"), "wb") as f:
            f.write(TABLE_MARKER + b"\xff\xff\xff\x7f")
        with open(self.layout.path("art/ball.png"), "wb") as f:
            f.write(b"not an image")
        lines = self.layout.run("frames=60", "fps=0")
        self.assertCleanLog(lines)
        self.assertLogged(lines, "settings: settings.json is not readable")
        self.assertLogged(lines, "scores: highscore.dat is damaged")
        self.assertLogged(lines, "art: art/ball.png does not load")
        self.assertLogged(lines, "art: drew 6 image(s)")
        with open(self.layout.path("settings.json")) as f:
            json.load(f)
        read_png(self.layout.path("art/ball.png"))


class FullDisk(DemoTestCase):
    """The data directory on a small tmpfs filled to the last byte (needs root
    for the mount): every save fails, says so, and keeps the old file."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        self.layout.run("frames=300", "fps=0")  # art, settings and scores made on a roomy disk
        kept = self.layout.data + ".kept"
        os.rename(self.layout.data, kept)
        os.mkdir(self.layout.data)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", self.layout.data]).returncode != 0:
            os.rmdir(self.layout.data)
            os.rename(kept, self.layout.data)
            self.skipTest("tmpfs cannot be mounted here")
        shutil.copytree(kept, self.layout.data, dirs_exist_ok=True)
        shutil.rmtree(kept)

    def tearDown(self):
        subprocess.run(["umount", self.layout.data])
        super().tearDown()

    def fill(self):
        fd = os.open(self.layout.path("filler"), os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"\0" * 512) > 0:
                pass
        except OSError:
            pass
        finally:
            os.close(fd)

    def test_failed_saves_keep_the_old_files(self):
        with open(self.layout.path("settings.json"), "w") as f:
            f.write('{"start_lives": 1,')  # unreadable: written back at start
        with open(self.layout.path("highscore.dat"), "rb") as f:
            scores = f.read()
        self.fill()
        lines = self.layout.run("frames=900", "fps=0")
        self.assertLogged(lines, "demo: game over")
        self.assertLogged(lines, "settings: could not write settings.json")
        self.assertLogged(lines, "scores: could not write highscore.dat")
        with open(self.layout.path("settings.json")) as f:
            self.assertEqual(f.read(), '{"start_lives": 1,')
        with open(self.layout.path("highscore.dat"), "rb") as f:
            self.assertEqual(f.read(), scores)
        self.assertEqual([n for n in os.listdir(self.layout.data) if n.endswith((".new", ".part"))], [])


class Precompiled(DemoTestCase):
    def test_game_runs_from_bytecode_only(self):
        if SQ is None:
            self.skipTest("no sq program given")
        compiled = 0
        for folder, _, files in os.walk(self.layout.data):
            for name in files:
                if not name.endswith(".script"):
                    continue
                source = os.path.join(folder, name)
                target = source[:-len(".script")] + ".bytecode"
                subprocess.run([SQ, "-c", source, "-o", target], check=True, timeout=60)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(4), bytes.fromhex("f8b20859"), target + " is no precompiled script")
                os.remove(source)
                compiled += 1
        self.assertGreater(compiled, 1)
        lines = self.layout.run("frames=300", "fps=0", "screenshot=shot.png")
        self.assertCleanLog(lines)
        self.assertLogged(lines, "demo: ended after 300 frames")
        _, _, pixels = read_png(self.layout.path("shot.png"))
        self.assertGreater(len(set(p[:3] for p in pixels)), 50)


class ByHand(DemoTestCase):
    """Input through an X server of its own: on a shared display a click or a
    key press could reach another program's window."""

    @classmethod
    def setUpClass(cls):
        cls.server, display = start_xvfb()
        cls.env = engine_env(display)

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait()

    def setUp(self):
        self.layout = Layout(self.env)

    def xdotool(self, *args, check=True):
        return subprocess.run(["xdotool"] + list(args), env=self.layout.env(), check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60).stdout.decode()

    def press(self, window, key):
        # the window may close between two presses
        self.xdotool("key", "--window", window, key, check=False)

    def logged(self, text):
        return any(text in line for line in self.layout.log())

    def wait_for_line(self, engine, text):
        for _ in range(600):
            if self.logged(text) or engine.poll() is not None:
                break
            time.sleep(0.1)
        self.assertTrue(self.logged(text), "no log line with %r:\n%s" % (text, "\n".join(self.layout.log())))

    def until(self, engine, act, done):
        """Repeats an input (a click, a key) until it has had its effect:
        input that reaches the window before the game reads it may be lost."""
        for _ in range(60):
            act()
            for _ in range(10):
                if done() or engine.poll() is not None:
                    return
                time.sleep(0.1)

    def window(self, title):
        window = self.xdotool("search", "--sync", "--onlyvisible", "--name", title).split()[0]
        self.xdotool("windowfocus", "--sync", window)
        return window

    def start(self, *args):
        if shutil.which("xdotool") is None:
            self.skipTest("xdotool is not installed")
        return subprocess.Popen(self.layout.command(*args), cwd=self.layout.root, env=self.layout.env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def play(self, drive, *args):
        """Starts the engine, lets `drive(engine)` give it input until it
        ends, and returns the log's lines, checked to hold no Error line."""
        engine = self.start(*args)
        try:
            drive(engine)
            engine.wait(timeout=60)
        finally:
            if engine.poll() is None:
                engine.kill()
                engine.wait()
        lines = self.layout.log()
        self.assertCleanLog(lines)
        return lines


class ReadmeExample(ByHand):
    """The first game of README.md, as printed there."""

    def test_first_game_opens_its_window_and_quits_on_escape(self):
        readme = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(GAME_DIR))), "README.md")
        with open(readme) as f:
            text = f.read()
        section = text.index("## Writing a first game")
        start = text.index("```squirrel\n", section) + len("```squirrel\n")
        source = text[start:text.index("```", start)]
        shutil.rmtree(self.layout.data)
        os.makedirs(self.layout.data)
        with open(self.layout.path("game.script"), "w") as f:
            f.write(source)

        def escape(engine):
            window = self.window("My first game")
            self.until(engine, lambda: self.press(window, "Escape"), lambda: False)

        self.play(escape)


class PlayedByHand(ByHand):
    """Mouse and keyboard through the X server, as a player gives them."""

    def test_click_starts_and_escape_quits(self):
        def click_then_escape(engine):
            self.wait_for_line(engine, "demo: running")
            window = self.window("Caldra Breakout")
            self.xdotool("mousemove", "--window", window, "320", "240")
            self.until(engine, lambda: self.xdotool("click", "1", check=False),
                       lambda: self.logged("demo: game started"))
            self.wait_for_line(engine, "demo: game started")
            self.until(engine, lambda: self.press(window, "Escape"), lambda: False)

        lines = self.play(click_then_escape, "screenshot=quit.png")
        self.assertLogged(lines, "demo: ended after")
        width, height, _ = read_png(self.layout.path("quit.png"))
        self.assertEqual((width, height), (640, 480))

    def test_quit_request_ends_the_game(self):
        def terminate(engine):
            # SDL turns SIGTERM into the same quit event as closing the window
            self.wait_for_line(engine, "demo: running")
            engine.terminate()

        self.assertLogged(self.play(terminate), "demo: ended after")


if __name__ == "__main__":
    RUN_DIR, GAME_DIR = sys.argv[1], sys.argv[2]
    SQ = sys.argv[3] if len(sys.argv) > 3 else None
    ENV = start_display()
    try:
        result = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=2).result
    finally:
        if XVFB is not None:
            XVFB.terminate()
            XVFB.wait()
    sys.exit(0 if result.wasSuccessful() else 1)
