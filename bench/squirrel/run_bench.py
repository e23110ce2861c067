#!/usr/bin/env python3
"""Runs the Squirrel benchmark scripts with our sq and prints a table.

    run_bench.py --sq build/squirrel/sq [--callgrind [--jobs N]] [--repeat N] [--against OLD_SQ]
                 [--memory BIN] [script ...]

Each script's output is checked against its line of expected.txt. The table
shows the best wall time of --repeat runs; with --callgrind also the
instructions callgrind collected, the reference interpreter's count and their
ratio (--jobs runs that many at once, after the timed runs). --against times
an earlier build in turn with this one and shows the wall-time ratio. The
geometric means cover the scripts whose output is right. --memory runs the
memory benchmark program as well.
"""
import argparse
import concurrent.futures
import math
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared", "squirrel-bench"))

# Instructions of the reference interpreter (64-bit, -O2) on each script.
REFERENCE = {
    "arrays": 17.9e9, "closures": 16.7e9, "coroutines": 16.3e9, "entities": 17.8e9, "fib": 19.7e9,
    "gameframe": 15.3e9, "intloop": 15.1e9, "metamethods": 15.8e9, "particles": 18.9e9, "strings": 15.1e9,
    "tables": 13.8e9,
}


def read_expected(bench_dir):
    expected = {}
    with open(os.path.join(bench_dir, "expected.txt")) as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                expected[line.split(":", 1)[0]] = line
    return expected


def run_timed(sq, script, cwd):
    start = time.perf_counter()
    proc = subprocess.run([sq, script], cwd=cwd, capture_output=True, text=True, errors="replace")
    return time.perf_counter() - start, proc


def callgrind_count(sq, script, cwd):
    with tempfile.TemporaryDirectory() as tmp:
        proc = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + os.path.join(tmp, "out"),
                               sq, script], cwd=cwd, capture_output=True, text=True, errors="replace")
    m = re.search(r"Collected\s*:\s*(\d+)", proc.stderr)
    return int(m.group(1)) if m else None


def giga(n):
    return "%.2f G" % (n / 1e9)


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sq", required=True, help="the sq interpreter to measure")
    ap.add_argument("--bench-dir", default=DEFAULT_BENCH_DIR, help="folder of the .nut scripts and expected.txt")
    ap.add_argument("--callgrind", action="store_true", help="also count instructions with callgrind (slow)")
    ap.add_argument("--jobs", type=int, default=1, help="callgrind runs at once (after the timed runs)")
    ap.add_argument("--repeat", type=int, default=1, help="runs per script; the best time is shown")
    ap.add_argument("--against", metavar="SQ", help="an earlier sq: timed in turn with --sq, ratio shown")
    ap.add_argument("--memory", metavar="BIN", help="also run this memory benchmark program")
    ap.add_argument("scripts", nargs="*", help="script names (default: all)")
    args = ap.parse_args()

    sq = os.path.abspath(args.sq)
    older = os.path.abspath(args.against) if args.against else None
    expected = read_expected(args.bench_dir)
    names = args.scripts or sorted(n[:-4] for n in os.listdir(args.bench_dir) if n.endswith(".nut"))

    # Timed runs first, one at a time; with --against the two builds take
    # turns so that a drift in the machine's load favours neither.
    timed = {}
    for name in names:
        script = name + ".nut"
        best, best_old, proc = None, None, None
        for _ in range(max(1, args.repeat)):
            t, proc = run_timed(sq, script, args.bench_dir)
            best = t if best is None else min(best, t)
            if older:
                t_old, _ = run_timed(older, script, args.bench_dir)
                best_old = t_old if best_old is None else min(best_old, t_old)
        ok = proc.returncode == 0 and proc.stdout.strip() == expected.get(name, "<no expected line>")
        timed[name] = (best, best_old, ok, proc)

    counts = {}
    if args.callgrind:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = {name: pool.submit(callgrind_count, sq, name + ".nut", args.bench_dir) for name in names}
            counts = {name: f.result() for name, f in futures.items()}

    header = "%-12s %-6s %9s" % ("script", "output", "wall s")
    if older:
        header += " %9s %7s" % ("before s", "ratio")
    if args.callgrind:
        header += " %12s %12s %7s" % ("instructions", "reference", "ratio")
    print(header)
    print("-" * len(header))
    ratios, times, wall_ratios, failures = [], [], [], 0
    for name in names:
        best, best_old, ok, proc = timed[name]
        failures += not ok
        if ok:  # a failed run says nothing about speed
            times.append(best)
        row = "%-12s %-6s %9.3f" % (name, "ok" if ok else "WRONG", best)
        if older:
            row += " %9.3f %7.3f" % (best_old, best / best_old)
            if ok:
                wall_ratios.append(best / best_old)
        if args.callgrind:
            count = counts.get(name)
            ref = REFERENCE.get(name)
            if count and ref and ok:
                ratios.append(count / ref)
                row += " %12s %12s %7.3f" % (giga(count), giga(ref), count / ref)
            else:
                row += " %12s %12s %7s" % (giga(count) if count else "?", giga(ref) if ref else "-", "-")
        print(row)
        if not ok:
            out = (proc.stdout.strip() or proc.stderr.strip()).splitlines()
            print("    got: %s" % (out[0] if out else "(nothing)"))
    print("-" * len(header))
    summary = "%-12s %-6s %9.3f" % ("geomean", "", geomean(times))
    if older:
        summary += " %9s %7.3f" % ("", geomean(wall_ratios))
    if args.callgrind:
        summary += " %12s %12s %7.3f" % ("", "", geomean(ratios))
    print(summary)

    if args.memory:
        print()
        sys.stdout.flush()
        failures += subprocess.run([os.path.abspath(args.memory)]).returncode != 0
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
