#!/usr/bin/env python3
"""Compares the sprite or text benchmark in our engine with its LOVE port.

    compare.py [--workload sprites|text] [--build DIR] [--rounds N] [--cores 1-4] [--xcore 5] [--threads N]

sprites: sprites.script against love/; text: text.script against love-text/,
both drawing the same text in DejaVu Sans at 14 pixels (the font is copied
beside each script for the run). Both programs draw the same workload on
the same software renderer (Mesa's llvmpipe under a private Xvfb). They run
in alternating rounds; the table gives each case's median sprites (glyphs)
per second and the ratio ours / LOVE.

On a shared machine wall-clock figures move by several times between
minutes, so each run is pinned to its own cores (taskset) and, where
allowed, scheduled ahead of ordinary work (SCHED_FIFO through chrt); Xvfb
gets a core of its own. llvmpipe uses --threads render threads in both
programs (default: one per pinned core).
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
# workload -> (startup script, LOVE game folder, files to put beside both)
WORKLOADS = {
    "sprites": ("sprites", "love", []),
    "text": ("text", "love-text", [(FONT, "font.ttf")]),
}
ROW = re.compile(r"^\s*(\d+)\s+(\d+)\s+([\d.]+)\s+(\d+)\s*$")


def cpu_count(spec):
    n = 0
    for part in spec.split(","):
        lo, _, hi = part.partition("-")
        n += int(hi or lo) - int(lo) + 1
    return n


def prefix(cores, fifo):
    cmd = ["taskset", "-c", cores]
    if fifo:
        cmd += ["chrt", "-f", "50"]
    return cmd


def rows(text):
    """(textures, sprites) -> sprites per second, from a printed table."""
    found = {}
    for line in text.splitlines():
        m = ROW.match(line)
        if m:
            found[(int(m.group(1)), int(m.group(2)))] = int(m.group(4))
    return found


def prepare(workload, folder):
    """Copies the workload's two programs and their files into `folder`: data/ and love/."""
    startup, love_dir, files = WORKLOADS[workload]
    data, love = os.path.join(folder, "data"), os.path.join(folder, "love")
    os.makedirs(data)
    shutil.copy(os.path.join(HERE, startup + ".script"), data)
    shutil.copytree(os.path.join(HERE, love_dir), love)
    for source, name in files:
        shutil.copy(source, os.path.join(data, name))
        shutil.copy(source, os.path.join(love, name))
    return startup, data, love


def run_ours(engine, startup, data, run_prefix, env, extra):
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(run_prefix + [engine, "-data", data, "-startup", startup], cwd=work, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=1800)
        log = open(os.path.join(work, "log.txt"), errors="replace").read()
    prefix_text = "Debug  : Script output: "
    output = [l[len(prefix_text):] for l in log.splitlines() if l.startswith(prefix_text)]
    extra.extend(l for l in output if l.startswith("builtin "))
    return rows("\n".join(output))


def run_love(love, run_prefix, env):
    proc = subprocess.run(run_prefix + ["love", love], env=env, capture_output=True,
                          text=True, errors="replace", timeout=1800)
    return rows(proc.stdout)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--workload", choices=sorted(WORKLOADS), default="sprites")
    ap.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--cores", default="1-4", help="CPUs for the benchmarked program (taskset list)")
    ap.add_argument("--xcore", default="5", help="CPU for the X server")
    ap.add_argument("--threads", type=int, help="llvmpipe render threads (default: the pinned CPU count)")
    args = ap.parse_args()

    engine = os.path.join(os.path.abspath(args.build), "run", "engine")
    if not os.access(engine, os.X_OK):
        sys.exit("no engine at %s (build it first)" % engine)
    if not shutil.which("love"):
        sys.exit("love is not installed: nothing to compare with")
    fifo = subprocess.run(["chrt", "-f", "50", "true"], capture_output=True).returncode == 0
    threads = args.threads if args.threads is not None else cpu_count(args.cores)

    display = ":96"
    xvfb = subprocess.Popen(prefix(args.xcore, fifo) + ["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten",
                                                        "tcp", "-noreset"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy",
               LP_NUM_THREADS=str(threads))
    run_prefix = prefix(args.cores, fifo)
    print("cores %s, llvmpipe threads %d, %s, %d rounds" %
          (args.cores, threads, "SCHED_FIFO" if fifo else "normal scheduling", args.rounds), flush=True)
    ours, love = {}, {}
    builtin = []  # our built-in font's rows (text), which LOVE has no match for
    folder = tempfile.mkdtemp()
    startup, data, love_dir = prepare(args.workload, folder)
    try:
        for r in range(args.rounds):
            # alternate which program goes first so a drift in load favours neither
            order = [("ours", ours), ("love", love)] if r % 2 == 0 else [("love", love), ("ours", ours)]
            for name, results in order:
                got = (run_ours(engine, startup, data, run_prefix, env, builtin) if name == "ours"
                       else run_love(love_dir, run_prefix, env))
                for case, value in got.items():
                    results.setdefault(case, []).append(value)
                print("round %d %-4s %s" % (r + 1, name, " ".join("%d" % got[c] for c in sorted(got))), flush=True)
    finally:
        xvfb.terminate()
        shutil.rmtree(folder, ignore_errors=True)

    print()
    keys = ("textures", "sprites") if args.workload == "sprites" else ("per call", "glyphs")
    print("%-9s %-8s %14s %14s %7s" % (keys + ("ours/s", "love/s", "ratio")))
    for case in sorted(set(ours) & set(love)):
        a, b = statistics.median(ours[case]), statistics.median(love[case])
        print("%-9d %-8d %14.0f %14.0f %7.2f" % (case[0], case[1], a, b, a / b))
    if builtin:
        print("\nours with the built-in font (per call, glyphs, fps, glyphs/s), every round:")
        for line in builtin:
            print("  " + line[len("builtin "):])


if __name__ == "__main__":
    main()
