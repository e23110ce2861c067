#!/usr/bin/env python3
"""Runs the Squirrel benchmark scripts with our sq and prints a table.

    run_bench.py --sq build/squirrel/sq [--callgrind [--jobs N]] [--repeat N] [--against OLD_SQ]
                 [--lua] [--memory BIN] [script ...]

Each script's output is checked against its line of expected.txt. The table
shows the best wall time of --repeat runs; with --callgrind also the
instructions callgrind collected, the reference interpreter's count and their
ratio (--jobs runs that many at once, after the timed runs). --against times
an earlier build in turn with this one and shows the wall-time ratio. The
geometric means cover the scripts whose output is right. --lua also times the
Lua ports in lua/ with Lua 5.4 and with LuaJIT's interpreter (-joff), taking
turns with sq, and shows our time over each of theirs. --memory runs the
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
LUA_PORTS = os.path.join(HERE, "lua")
LUA_PEERS = {"lua5.4": ["lua5.4"], "luajit": ["luajit", "-joff"]}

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


def run_timed(command, script, cwd):
    start = time.perf_counter()
    proc = subprocess.run(command + [script], cwd=cwd, capture_output=True, text=True, errors="replace")
    return time.perf_counter() - start, proc


# Bit operations and integer division in the Lua ports are written as calls
# (band, bor, bxor, shl, shr, sar, idiv), the one spelling both Lua 5.4 and
# LuaJIT (5.1 syntax, bit library) can be given: for Lua 5.4 they become its
# operators, for LuaJIT locals bound to the bit library.
LUA54_OPERATORS = {"band": "&", "bor": "|", "bxor": "~", "shl": "<<", "shr": ">>", "idiv": "//"}
LUAJIT_PRELUDE = ("local band, bor, bxor, shl, shr, sar = bit.band, bit.bor, bit.bxor, bit.lshift, bit.rshift, "
                  "bit.arshift; local floor = math.floor; ")


def call_arguments(text, start):
    """The two arguments of the call whose '(' is at text[start], and the index after its ')'."""
    depth, args, begin = 0, [], start + 1
    for i in range(start, len(text)):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(text[begin:i])
                return args, i + 1
        elif c == "," and depth == 1:
            args.append(text[begin:i])
            begin = i + 1
    raise ValueError("unbalanced call at %d" % start)


def expand_calls(text, dialect):
    names = re.compile(r"\b(band|bor|bxor|shl|shr|sar|idiv)\(")
    out, pos = [], 0
    while True:
        m = names.search(text, pos)
        if not m:
            out.append(text[pos:])
            break
        out.append(text[pos:m.start()])
        args, pos = call_arguments(text, m.end() - 1)
        a, b = (expand_calls(x.strip(), dialect) for x in args)
        name = m.group(1)
        if dialect == "luajit":
            out.append("floor((%s) / (%s))" % (a, b) if name == "idiv" else "%s(%s, %s)" % (name, a, b))
        elif name == "sar":
            out.append("((%s) // (1 << (%s)))" % (a, b))
        else:
            out.append("((%s) %s (%s))" % (a, LUA54_OPERATORS[name], b))
    return "".join(out)


def lua_source(text, dialect):
    """The port's text for 'lua5.4' or 'luajit'."""
    text = expand_calls(text, dialect)
    return LUAJIT_PRELUDE + text if dialect == "luajit" else text


def write_lua_ports(names, folder):
    """Each port as the peers run it: folder/<dialect>/<name>.lua."""
    for dialect in LUA_PEERS:
        os.makedirs(os.path.join(folder, dialect), exist_ok=True)
        for name in names:
            with open(os.path.join(LUA_PORTS, name + ".lua")) as f:
                text = lua_source(f.read(), dialect)
            with open(os.path.join(folder, dialect, name + ".lua"), "w") as f:
                f.write(text)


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
    ap.add_argument("--lua", action="store_true", help="also time the Lua ports with lua5.4 and luajit -joff")
    ap.add_argument("--memory", metavar="BIN", help="also run this memory benchmark program")
    ap.add_argument("scripts", nargs="*", help="script names (default: all)")
    args = ap.parse_args()

    sq = os.path.abspath(args.sq)
    older = os.path.abspath(args.against) if args.against else None
    expected = read_expected(args.bench_dir)
    names = args.scripts or sorted(n[:-4] for n in os.listdir(args.bench_dir) if n.endswith(".nut"))
    peers = list(LUA_PEERS) if args.lua else []
    ports = tempfile.TemporaryDirectory()
    if peers:
        write_lua_ports(names, ports.name)
        lua_expected = read_expected(LUA_PORTS)

    # Timed runs first, one at a time; with --against or --lua the programs
    # take turns so that a drift in the machine's load favours none of them.
    timed, peer_times = {}, {}
    for name in names:
        script = name + ".nut"
        best, best_old, proc = None, None, None
        for _ in range(max(1, args.repeat)):
            t, proc = run_timed([sq], script, args.bench_dir)
            best = t if best is None else min(best, t)
            if older:
                t_old, _ = run_timed([older], script, args.bench_dir)
                best_old = t_old if best_old is None else min(best_old, t_old)
            for peer in peers:
                t_peer, peer_proc = run_timed(LUA_PEERS[peer], name + ".lua", os.path.join(ports.name, peer))
                if peer_proc.returncode != 0 or peer_proc.stdout.strip() != lua_expected.get(name):
                    sys.exit("%s %s.lua: %s" % (peer, name, (peer_proc.stdout + peer_proc.stderr).strip()))
                peer_times[name, peer] = min(t_peer, peer_times.get((name, peer), t_peer))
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
    for peer in peers:
        header += " %9s %7s" % (peer + " s", "ratio")
    if args.callgrind:
        header += " %12s %12s %7s" % ("instructions", "reference", "ratio")
    print(header)
    print("-" * len(header))
    ratios, times, wall_ratios, failures = [], [], [], 0
    peer_ratios = {peer: [] for peer in peers}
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
        for peer in peers:
            t_peer = peer_times[name, peer]
            row += " %9.3f %7.3f" % (t_peer, best / t_peer)
            if ok:
                peer_ratios[peer].append(best / t_peer)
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
    for peer in peers:
        summary += " %9s %7.3f" % ("", geomean(peer_ratios[peer]))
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
