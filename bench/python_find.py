#!/usr/bin/env python3
"""find from Python against the detector's own time and the command line's whole
process, on the pictures of bench/faces.

For each detector and picture: the median time of ovalface.find on an in-memory
picture (as load gives it: used in place; and as a contiguous RGB copy, which is
read into a working image first), the detector's own time from detector_bench
(the same detector on the same decoded picture, Google Benchmark's real time),
their difference (the module's per-call overhead), and the median wall time of
`ovalface-cli find PICTURE --detector D`, a whole process. Then the floor: find
and edges on an 8 x 8 picture, where the work itself is next to nothing.

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/python_find.py [BUILD_DIR] [--repeat N]
"""
import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
FACES = HERE / "faces"
PICTURES = ["astronaut", "grace_hopper", "composite_coffee"]
# (detector, find's keywords, detector_bench's name for the same detector)
DETECTORS = [("hog", {}, "hog"), ("hog", {"threads": 1}, "hog_1thread"), ("haar", {}, "haar"),
             ("template", {}, "template")]


def median_seconds(call, repeat):
    call()  # the first call makes the detector (and loads its model)
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def detector_own_times(build):
    """(detector, picture) -> seconds, from detector_bench."""
    pattern = "^(hog|hog_1thread|haar|template)/(" + "|".join(PICTURES) + ")/"
    out = subprocess.run([str(build / "bench" / "detector_bench"), f"--benchmark_filter={pattern}",
                          "--benchmark_format=json", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True).stdout
    own = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        detector, picture = b["run_name"].split("/")[:2]
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[b["time_unit"]]
        own[(detector, picture)] = b["real_time"] * scale
    return own


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=str(HERE.parent / "build"))
    parser.add_argument("--repeat", type=int, default=50)
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import numpy as np
    import ovalface

    own = detector_own_times(build)
    cli = build / "cli" / "ovalface-cli"
    print(f"{'detector/picture':28} {'find in place':>14} {'find from copy':>15} {'detector alone':>15}"
          f" {'overhead':>10} {'cli process':>12}")
    for picture_name in PICTURES:
        path = FACES / f"{picture_name}.png"
        picture = ovalface.load(path)
        copy = np.ascontiguousarray(picture)
        for detector, keywords, bench_name in DETECTORS:
            in_place = median_seconds(lambda: ovalface.find(picture, detector, **keywords), args.repeat)
            from_copy = median_seconds(lambda: ovalface.find(copy, detector, **keywords), args.repeat)
            process = median_seconds(lambda: subprocess.run([str(cli), "find", str(path), "--detector", detector],
                                                            capture_output=True, check=True), max(5, args.repeat // 5))
            alone = own.get((bench_name, picture_name), float("nan"))
            print(f"{bench_name + '/' + picture_name:28} {in_place * 1e3:11.3f} ms {from_copy * 1e3:12.3f} ms"
                  f" {alone * 1e3:12.3f} ms {(in_place - alone) * 1e6:7.0f} us {process * 1e3:9.1f} ms")
        # Reading an array that is not the module's own into a working image.
        read = median_seconds(lambda: ovalface.bw(copy, threads=1), args.repeat) - median_seconds(
            lambda: ovalface.bw(picture, threads=1), args.repeat)
        print(f"{'reading ' + picture_name + ' (copy)':28} {read * 1e6:11.0f} us ({picture.shape[1]} x {picture.shape[0]})")
    tiny = np.full((8, 8, 3), 200, np.uint8)
    for name, call in [("find(8x8, 'template')", lambda: ovalface.find(tiny, "template")),
                       ("find(8x8, 'hog')", lambda: ovalface.find(tiny, "hog")),
                       ("edges(8x8)", lambda: ovalface.edges(tiny, threads=1))]:
        print(f"{name:28} {median_seconds(call, args.repeat * 20) * 1e6:11.1f} us a call")
    print(f"(median of {args.repeat} calls each; {os.cpu_count()} cores; the machine's other work shows in every figure)")


if __name__ == "__main__":
    main()
