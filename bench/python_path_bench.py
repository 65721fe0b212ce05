"""The 640 x 480 module end to end from Python on the virtual USB adapter: frames per
second delivered at the sensor's rate (23 fps dual frequency, 41 fps single), dropped
frames, the processor time of the process split by thread, resident memory while
streaming, and the processor time of an open camera that does not stream.

Run it with /usr/bin/python3 after building (tools/setup.sh):

    PYTHONPATH=build/lib /usr/bin/python3 bench/python_path_bench.py [--seconds 10]

Measured from /proc (no extra packages). Threads are told apart by name: the simulated
sensor ("virtual-sensor" and its OpenMP workers) stands in for the camera and is reported
on its own; "ze4c-stage" is the depth library's processing (correction and
post-processing stages with their workers); "korvane-capture" is the capture thread (the
hand-over to the library, which reads the raw frame where the adapter delivered it, the
copy of the library's 16- and 8-bit result images, the frame queue); everything else is
the Python side (the binding and this consumer loop, which takes every frame's depth,
amplitude and confidence as float32 numpy arrays, each converted anew from the frame's
planes). The "playback" mode loops a
recording of the dual-frequency module instead: the SDK alone, no frame rendered (the
recording is read on the sensor thread).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import KorvaneDepthCamera as K

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "examples"))
import camera_choice  # noqa: E402  (the examples' camera set-up)

TICKS = os.sysconf("SC_CLK_TCK")
# Mode: the adapter configuration and the sensor's frame rate. "playback" loops a recording
# of the dual-frequency module: the SDK's own cost, without a simulator rendering frames.
MODES = {"dual": ("simulated_vga_dual.cfg", 23), "single": ("simulated_vga_single.cfg", 41),
         "playback": ("playback_vga.cfg", 23)}
GROUPS = ("virtual-sensor", "ze4c-stage", "korvane-capture")


def stat_fields(path):
    """Name and processor seconds (user + system) of a /proc stat file."""
    text = Path(path).read_text()
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return name, (int(fields[11]) + int(fields[12])) / TICKS


def cpu_snapshot():
    """Processor seconds of the whole process (dead threads included) and of each live thread."""
    threads = {}
    for task in Path("/proc/self/task").iterdir():
        try:
            threads[task.name] = stat_fields(task / "stat")
        except (FileNotFoundError, ProcessLookupError):
            pass  # ended meanwhile
    return stat_fields("/proc/self/stat")[1], threads


def cpu_between(before, after):
    """Seconds per group between two snapshots; "python and binding" is the rest."""
    total = after[0] - before[0]
    groups = {group: 0.0 for group in GROUPS}
    for tid, (name, seconds) in after[1].items():
        group = name if name in GROUPS else None
        if group:
            groups[group] += seconds - before[1].get(tid, (name, 0.0))[1]
    groups["python and binding"] = total - sum(groups.values())
    return total, groups


def memory_kib(key):
    for line in Path("/proc/self/status").read_text().splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


def idle_cpu(seconds, settle=1.0):
    """Share of a core the process uses over `seconds` while nothing streams, after
    `settle` seconds for what the last call left running (OpenMP workers spin a little
    before they sleep)."""
    time.sleep(settle)
    before = cpu_snapshot()[0]
    time.sleep(seconds)
    return (cpu_snapshot()[0] - before) / seconds


def measure(mode, build, seconds, warmup, idle_seconds):
    config_name, rate = MODES[mode]
    config = build / "share" / "virtual_camera" / config_name
    rss_before_mib = memory_kib("VmRSS") / 1024
    work = Path(tempfile.mkdtemp(prefix="korvane-python-path-"))
    os.chdir(work)  # the camera's working directory: its configuration files and cali.bin
    if mode == "playback":
        shutil.copy(config.parent / "vga_dual" / "cali.bin", "cali.bin")  # the recorded module's
    else:
        subprocess.run([str(build / "bin" / "korvane_vga_calibration"), str(config), "."], check=True,
                       stdout=subprocess.DEVNULL)
    camera = K.KorvaneCamera()
    if camera.openWithFile(str(config), 0) != K.TOFErrorCode.KorvaneSuccess:
        sys.exit(f"cannot open {config}")
    camera_choice.match_adapter(camera)  # MODE and size from the adapter's raw frames
    result = {"mode": mode, "rate": rate, "rss_before_mib": rss_before_mib, "rss_open_mib": memory_kib("VmRSS") / 1024,
              "idle_open": idle_cpu(idle_seconds)}
    if camera.start(K.TOFOutput.DEPTH) != K.TOFErrorCode.KorvaneSuccess:
        sys.exit("cannot start")

    def consume(until):
        frames = 0
        peak = 0
        while time.monotonic() < until:
            frame = camera.requestFrame(1000)
            if frame is None:
                continue
            planes = (frame.getDepthData(), frame.getAmplitudeData(), frame.getConfidenceData())
            camera.releaseFrame(frame)
            del planes
            frames += 1
            if frames % 8 == 0:  # often enough for the peak, rarely enough not to cost
                peak = max(peak, memory_kib("VmRSS"))
        return frames, peak

    consume(time.monotonic() + warmup)
    statistics = camera.getStatistics()
    recycled_before, lost_before = statistics.recycled, statistics.lost
    before = cpu_snapshot()
    begin = time.monotonic()
    frames, peak_rss = consume(begin + seconds)
    elapsed = time.monotonic() - begin
    after = cpu_snapshot()
    statistics = camera.getStatistics()
    camera.stop()
    result["idle_stopped"] = idle_cpu(idle_seconds)
    camera.close()

    total, groups = cpu_between(before, after)
    result.update(fps=frames / elapsed, frames=frames, recycled=statistics.recycled - recycled_before,
                  lost=statistics.lost - lost_before,
                  cpu_total=total / elapsed, groups={k: v / elapsed for k, v in groups.items()},
                  cpu_ms_per_frame=total * 1e3 / max(frames, 1), rss_mib=peak_rss / 1024)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=Path(__file__).resolve().parent.parent / "build")
    parser.add_argument("--seconds", type=float, default=10.0, help="measured streaming time per mode")
    parser.add_argument("--warmup", type=float, default=3.0, help="streaming before the measurement")
    parser.add_argument("--idle", type=float, default=3.0, help="seconds of each idle measurement")
    parser.add_argument("--modes", nargs="+", default=list(MODES), choices=list(MODES))
    parser.add_argument("--one", choices=list(MODES), help=argparse.SUPPRESS)  # one mode, JSON out
    args = parser.parse_args()
    build = args.build.resolve()
    if args.one:
        print(json.dumps(measure(args.one, build, args.seconds, args.warmup, args.idle)))
        return
    load = os.getloadavg()[0]
    results = []
    for mode in args.modes:
        # Each mode in a process of its own: memory and threads of the previous one do not count.
        out = subprocess.run([sys.executable, __file__, "--one", mode, "--build", str(build), "--seconds",
                              str(args.seconds), "--warmup", str(args.warmup), "--idle", str(args.idle)],
                             check=True, capture_output=True, text=True).stdout
        results.append(json.loads(out.strip().splitlines()[-1]))
    print(f"load average before the run: {load:.2f}, after: {os.getloadavg()[0]:.2f} (2 cores: below 1 is idle)")
    print("| mode | fps (sensor) | dropped: recycled / lost | CPU, % of a core: total | simulated sensor | depth library "
          "| capture thread | Python + binding | CPU ms/frame | capture + binding ms/frame | RSS MiB: peak (sensor) "
          "| idle CPU %: open / stopped |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for r in results:
        g = r["groups"]
        path_ms = (g["korvane-capture"] + g["python and binding"]) * 1e3 / max(r["fps"], 1e-9)
        sensor_mib = r["rss_open_mib"] - r["rss_before_mib"]
        print(f"| {r['mode']} | {r['fps']:.1f} ({r['rate']}) | {r['recycled']} / {r['lost']} | {100 * r['cpu_total']:.1f} "
              f"| {100 * g['virtual-sensor']:.1f} | {100 * g['ze4c-stage']:.1f} | {100 * g['korvane-capture']:.1f} "
              f"| {100 * g['python and binding']:.1f} | {r['cpu_ms_per_frame']:.1f} | {path_ms:.2f} | {r['rss_mib']:.0f} ({sensor_mib:.0f}) "
              f"| {100 * r['idle_open']:.2f} / {100 * r['idle_stopped']:.2f} |")
    print("Dropped: recycled frames were overwritten before the Python loop asked for them (the consumer was "
          "late); lost frames were overwritten in the adapter before the capture thread took them (capture "
          "and processing were late).")
    print("RSS (sensor): what opening the camera added: the simulated sensor's tables and frames, or the "
          "recording played back.")


if __name__ == "__main__":
    main()
