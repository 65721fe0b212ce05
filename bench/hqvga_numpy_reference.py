"""numpy implementation of the 240 x 180 four-phase depth arithmetic, timed per frame as
the reference for bench/hqvga_depth_bench (run it with /usr/bin/python3). With --cpp
build/bin/hqvga_depth_bench the C++ benchmark runs in the same session, alternating with
numpy, and the speed-up of each case is printed (processor time per frame, best of the
rounds, so both see the same machine load).

Same input as the C++ benchmark's scene: a slanted wall with noise, four phase planes of
unsigned 16-bit samples, back to back.
"""
import argparse
import json
import subprocess
import time
import timeit

import numpy as np

WIDTH, HEIGHT, PHASES = 240, 180, 4
TWO_PI = np.float32(6.2831855)
FOUR_PI = np.float32(12.566371)


def convert_samples(staging, shift=0):
    """Bits 0..10 of (sample >> shift) as a signed 11-bit number, times 16."""
    widened = ((staging >> np.uint16(shift)) << np.uint16(5)).astype(np.uint16)
    return widened.view(np.int16) >> np.int16(1)


def depth_scale(frequency_hz):
    """Millimetres per radian of phase, in float32 like the module."""
    return np.float32(3e8) / (FOUR_PI * np.float32(frequency_hz))


def compute_depth(staging, frequency_hz=37.5e6, rotated=False, shift=0):
    """Depth (mm), amplitude and confidence planes of one frame, shape (180, 240) float32."""
    q = convert_samples(staging, shift).astype(np.int32).reshape(PHASES, HEIGHT, WIDTH)
    if rotated:
        a, b = q[1] - q[3], q[2] - q[0]
    else:
        a, b = q[2] - q[0], q[3] - q[1]
    phase = np.arctan2(a, b).astype(np.float32)
    phase[phase < 0] += TWO_PI
    depth = phase * depth_scale(frequency_hz) * np.float32(1000)
    amplitude = (0.5 * np.sqrt(a.astype(np.float64) ** 2 + b.astype(np.float64) ** 2)).astype(np.float32)
    return depth, amplitude, amplitude.copy()


def scene_frame(seed=1):
    rng = np.random.default_rng(seed)
    r, c = np.mgrid[0:HEIGHT, 0:WIDTH]
    phase = 0.5 + 4.5 * c / WIDTH + 0.5 * r / HEIGHT
    dx, dy = (c - 120) / 120.0, (r - 90) / 90.0
    amplitude = 300.0 * (1.0 - 0.4 * (dx * dx + dy * dy))
    planes = [512.0 + amplitude * np.cos(phase + k * np.pi / 2) + rng.normal(0.0, 4.0, phase.shape)
              for k in range(PHASES)]
    return np.rint(np.stack(planes)).astype(np.uint16).ravel()


def random_frame(seed=2):
    return np.random.default_rng(seed).integers(0, 0x800, PHASES * HEIGHT * WIDTH, dtype=np.uint16)


CASES = (("scene", 4000), ("scene", 2000), ("random", 4000))
# The C++ benchmark of each case.
CPP_NAMES = {("scene", 4000): "BM_HqvgaDepthScene/4000", ("scene", 2000): "BM_HqvgaDepthScene/2000",
             ("random", 4000): "BM_HqvgaDepthRandom"}


def numpy_ms(frames, name, range_mm, repeat, number):
    """Best processor time per frame over `repeat` rounds of `number` frames."""
    frame = frames[name]
    frequency = 75e6 if range_mm == 2000 else 37.5e6
    timer = timeit.Timer(lambda: compute_depth(frame, frequency, range_mm == 2000), timer=time.process_time)
    return min(timer.repeat(repeat=repeat, number=number)) / number * 1e3


def cpp_ms(binary):
    """Processor time per frame of each case of one run of the C++ benchmark."""
    out = subprocess.run([binary, "--benchmark_filter=BM_HqvgaDepth", "--benchmark_format=json",
                          "--benchmark_min_time=0.3"], check=True, capture_output=True, text=True).stdout
    times = {b["name"]: b["cpu_time"] * {"us": 1e-3, "ms": 1.0, "ns": 1e-6}[b["time_unit"]]
             for b in json.loads(out)["benchmarks"]}
    return {case: times[CPP_NAMES[case]] for case in CASES}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--number", type=int, default=50)
    parser.add_argument("--cpp", help="the C++ benchmark program (build/bin/hqvga_depth_bench) to compare with")
    parser.add_argument("--rounds", type=int, default=3, help="alternating rounds of numpy and C++ (with --cpp)")
    args = parser.parse_args()
    frames = {"scene": scene_frame(), "random": random_frame()}
    if not args.cpp:
        for name, range_mm in CASES:
            best = numpy_ms(frames, name, range_mm, args.repeat, args.number)
            print(f"numpy HQVGA depth, {name} frame, range {range_mm}: {best:.3f} ms per frame")
        return
    best_numpy = {case: float("inf") for case in CASES}
    best_cpp = dict(best_numpy)
    for _ in range(args.rounds):
        for case in CASES:
            best_numpy[case] = min(best_numpy[case], numpy_ms(frames, *case, args.repeat, args.number))
        for case, ms in cpp_ms(args.cpp).items():
            best_cpp[case] = min(best_cpp[case], ms)
    print(f"{'240 x 180 depth':<26} {'numpy ms':>9} {'C++ ms':>8} {'speed-up':>9}")
    for name, range_mm in CASES:
        n, c = best_numpy[(name, range_mm)], best_cpp[(name, range_mm)]
        print(f"{name + ' frame, range ' + str(range_mm):<26} {n:9.3f} {c:8.3f} {n / c:8.1f}x")


if __name__ == "__main__":
    main()
