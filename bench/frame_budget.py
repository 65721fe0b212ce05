"""The frame budget of the 640 x 480 module as a table: runs build/bin/frame_budget_bench
(the whole default run and each of its steps on 1 and 2 library threads) and prints, per
step, the processor time per frame and per pixel and the real time on one thread, the real
and processor time per frame on two, and the context switches per frame of the whole runs
(run it with /usr/bin/python3).

Processor time is that of the whole process (every thread), so a step that hands work to
the library's workers is charged for it. Real time is only meaningful on an idle machine:
the load average is printed with the table.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

STEPS = (
    ("Decode", "embedded data and per-frame set-up"),
    ("PhaseDifferences", "phase differences (both frequencies)"),
    ("FrequencyPipelines", "per-frequency depth with corrections, incl. phase differences"),
    ("MedianAndFusion", "median and fusion (+ second wiggling)"),
    ("BadPixelsAndLens", "bad pixels and lens (depth, amplitude, flags)"),
    ("PointCloudAndZ", "point cloud and Z"),
    ("CorrectionConfidence", "confidence (correction)"),
    ("TemporalDenoise", "temporal denoising"),
    ("OutlierRemoval", "outlier removal"),
    ("SpatialDenoise", "spatial denoising"),
    ("PostProcessingConfidence", "confidence (post-processing)"),
    ("Millimetres", "millimetre conversion"),
)
WHOLE = (
    ("BM_WholeRun_OneFrameAtATime/in_place", "whole run, one frame at a time, raw frame read in place"),
    ("BM_WholeRun_OneFrameAtATime/copy", "whole run, one frame at a time, raw frame copied in"),
    ("BM_WholeRun_Pipelined/in_place", "whole run, pipelined (ZeSDKGetPhaseImageInPlaceCompact, the Python path)"),
    ("BM_WholeRun_Pipelined/copy", "whole run, pipelined (ZeSDKGetPhaseImage, float images)"),
)
PIXELS = 640 * 480


def run(binary, min_time):
    # The library prints to standard output too: the results go to a file of their own.
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        done = subprocess.run([binary, f"--benchmark_out={out.name}", "--benchmark_out_format=json",
                               f"--benchmark_min_time={min_time}"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit(f"{binary} failed:\n{done.stderr}")
        report = json.load(out)
    results = {}
    for b in report["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"{b['name']}: {b.get('error_message')}")
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[b["time_unit"]]
        results[b["name"]] = (b["real_time"] * scale, b["cpu_ms"], b.get("switches", 0.0))
    return results


def lookup(results, prefix, threads):
    for name, value in results.items():
        if name.startswith(prefix + "/") and f"/threads:{threads}" in name:
            return value
    return None


def row(label, one, two):
    real1, cpu1, _ = one
    real2, cpu2, _ = two
    return (f"| {label} | {cpu1:.2f} | {cpu1 * 1e6 / PIXELS:.1f} | {real1:.2f} | {real2:.2f} | {cpu2:.2f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default=os.path.join("build", "bin", "frame_budget_bench"))
    parser.add_argument("--min-time", type=float, default=1.0, help="seconds per benchmark")
    args = parser.parse_args()
    load = os.getloadavg()[0]
    results = run(args.bench, args.min_time)
    print(f"load average before the run: {load:.2f}, after: {os.getloadavg()[0]:.2f} "
          f"(2 cores: below 1 is an idle machine)")
    print("| step | 1 thread: CPU ms/frame | ns/pixel | real ms/frame | 2 threads: real ms/frame | CPU ms/frame |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, label in STEPS:
        one, two = lookup(results, f"BM_Stage/{name}", 1), lookup(results, f"BM_Stage/{name}", 2)
        if one and two:
            print(row(label, one, two))
    for name, label in WHOLE:
        one, two = lookup(results, name, 1), lookup(results, name, 2)
        if one and two:
            print(row(f"**{label}**", one, two))
    for threads in (1, 2):
        switches = [f"{label.split(', ', 1)[1]} {value[2]:.0f}" for name, label in WHOLE
                    if (value := lookup(results, name, threads))]
        print(f"context switches per frame, {threads} thread{'s' if threads > 1 else ''}: " + "; ".join(switches))
    one = lookup(results, "BM_WholeRun_OneFrameAtATime/in_place", 1)
    if one:
        print(f"whole run on one thread: {one[1]:.2f} ms CPU per frame ({one[1] * 1e6 / PIXELS:.1f} ns per pixel), "
              f"{one[0]:.2f} ms real; target 9 ms (29 ns per pixel), 5 ms real with two threads")


if __name__ == "__main__":
    main()
