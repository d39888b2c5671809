#!/usr/bin/env python3
"""The face set, three ways: `ovalface-cli find`, `ovalface-cli detect` at its
default radii, and OpenCV's Haar frontal-face cascade (bench/face_set_eval),
all matched with the same FDDB rule as `ovalface-cli eval`. Prints a Markdown
table: faces found and matched, false positives, the median whole-process time
per picture over a few runs, and Haar's detection time alone.

usage: bench/run_faces.py [BUILD_DIR] [--runs N]
(BUILD_DIR configured with -DOVALFACE_BUILD_BENCH=ON; default build/)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FACES = os.path.join(HERE, "faces")
CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml"


def lines(cmd):
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return [json.loads(l) for l in out.splitlines() if l.strip()]


def process_time(cmd, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, check=True, capture_output=True)
        times.append(time.perf_counter() - start)
    return sorted(times)[len(times) // 2] * 1000


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 3
    if "--runs" in sys.argv:
        args.remove(str(runs))
    build = args[0] if args else os.path.join(HERE, "..", "build")
    cli = os.path.join(build, "cli", "ovalface-cli")
    evaluator = os.path.join(build, "bench", "face_set_eval")
    annotations = os.path.join(FACES, "annotations.txt")
    with tempfile.TemporaryDirectory() as root:
        names = sorted(f[:-4] for f in os.listdir(FACES) if f.endswith(".png"))
        for name in names:
            subprocess.run(["convert", os.path.join(FACES, name + ".png"), "-type", "TrueColor",
                            "BMP3:" + os.path.join(root, name + ".bmp")], check=True)
        find = lines([cli, "eval", annotations, "--root", root])
        detect = lines([evaluator, "detect", annotations, root])
        haar = lines([evaluator, "haar", annotations, root, CASCADE])
        rows = []
        for f, d, h in zip(find[:-1], detect[:-1], haar[:-1]):
            name = f["file"]
            picture = os.path.join(root, name + ".bmp")
            single = os.path.join(root, name + ".txt")
            with open(single, "w") as out:
                out.write(name + "\n0\n")
            rows.append((name, f["faces"], f, d, h,
                         process_time([cli, "find", picture], runs),
                         process_time([cli, "detect", picture], runs),
                         process_time([evaluator, "haar", single, root, CASCADE], runs)))
    print("| picture | faces | find: found/matched | ms | detect 16..25: found/matched | ms "
          "| Haar: found/matched | ms | Haar detection alone, ms |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, faces, f, d, h, tf, td, th in rows:
        print(f"| {name} | {faces} | {f['found']}/{f['matched']} | {tf:.0f} | {d['found']}/{d['matched']} | {td:.0f} "
              f"| {h['found']}/{h['matched']} | {th:.0f} | {h['ms']:.0f} |")
    for label, summary in (("find", find[-1]), ("detect", detect[-1]), ("Haar", haar[-1])):
        print(f"\n{label}: {summary['faces']} faces, {summary['found']} found, {summary['matched']} matched, "
              f"{summary['false_positives']} false positives", end="")
    print()


if __name__ == "__main__":
    main()
