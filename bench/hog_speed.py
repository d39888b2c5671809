#!/usr/bin/env python3
"""Whole processes, picture by picture over bench/faces, in one run: `find`
(hog, the default), `find --no-skin-gate`, the plain dlib program
(bench/plain_dlib_detect: the model decoded from dlib's header, one thread)
and `find --detector haar`. Each command runs --runs times per picture,
interleaved so a change in the machine's load touches all alike; the table
gives the median wall and CPU (user + system) time of each, and how many
times faster than the plain dlib program `find` is, by wall time, on each
picture and on the median picture. The machine's load is printed before and
after.

usage: bench/hog_speed.py [BUILD_DIR] [--runs N] [--base CLI]
(--base: another build's ovalface-cli, measured beside as `before`)
"""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FACES = os.path.join(HERE, "faces")


def run(cmd):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0 and os.waitstatus_to_exitcode(status) not in (0, 3):
        raise SystemExit(f"{' '.join(cmd)} failed")
    return wall * 1000, (usage.ru_utime + usage.ru_stime) * 1000


def main():
    args = sys.argv[1:]
    runs = int(args[args.index("--runs") + 1]) if "--runs" in args else 5
    base = args[args.index("--base") + 1] if "--base" in args else None
    plain = [a for i, a in enumerate(args) if not a.startswith("--") and (i == 0 or args[i - 1] not in ("--runs", "--base"))]
    build = plain[0] if plain else os.path.join(HERE, "..", "build")
    cli = os.path.join(build, "cli", "ovalface-cli")
    commands = [("find", [cli, "find"]), ("find --no-skin-gate", [cli, "find", "--no-skin-gate"])]
    if base:
        commands.append(("before", [base, "find"]))
    commands += [("plain dlib", [os.path.join(build, "bench", "plain_dlib_detect")]),
                 ("haar", [cli, "find", "--detector", "haar"])]
    pictures = sorted(f for f in os.listdir(FACES) if f.endswith(".png"))
    print("load before: %.2f %.2f %.2f" % os.getloadavg())
    table = {}
    for picture in pictures:
        path = os.path.join(FACES, picture)
        samples = {name: [] for name, _ in commands}
        for _ in range(runs):
            for name, cmd in commands:
                samples[name].append(run(cmd + [path]))
        table[picture] = {name: (statistics.median(w for w, _ in s), statistics.median(c for _, c in s))
                          for name, s in samples.items()}
    print("load after: %.2f %.2f %.2f" % os.getloadavg())
    names = [name for name, _ in commands]
    print("\n| picture | " + " | ".join(f"{n} wall / CPU ms" for n in names) + " | dlib wall / find wall |")
    print("|---" * (len(names) + 2) + "|")
    for picture, row in table.items():
        cells = " | ".join("%.0f / %.0f" % row[n] for n in names)
        print(f"| {picture} | {cells} | {row['plain dlib'][0] / row['find'][0]:.1f} |")
    medians = {n: (statistics.median(table[p][n][0] for p in table), statistics.median(table[p][n][1] for p in table))
               for n in names}
    cells = " | ".join("%.0f / %.0f" % medians[n] for n in names)
    print(f"| median | {cells} | {medians['plain dlib'][0] / medians['find'][0]:.1f} |")


if __name__ == "__main__":
    main()
