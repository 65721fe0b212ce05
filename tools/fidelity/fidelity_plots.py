#!/usr/bin/python3
"""Tables and plots of a depth-fidelity run (korvane_fidelity_report's output directory).

    fidelity_plots.py DIR [--docs DOCS_DIR]

Reads DIR/fidelity.csv, DIR/profile.csv, DIR/summary.csv and DIR/error_map_*.npy; writes
DIR/fidelity.md (the tables), DIR/error_vs_distance.png, DIR/noise_vs_distance.png and
DIR/error_map.png; with --docs also copies the three plots into DOCS_DIR.
"""
import argparse
import csv
import pathlib
import shutil
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

DEFAULT = "default"
FILTERS_OFF = "filters off"
PLOTS = ("error_vs_distance.png", "noise_vs_distance.png", "error_map.png")

# The figures the depth must meet with every error injected and corrected, after the
# default filters.
TARGET_MEDIAN_PCT = 0.1
TARGET_WRONG_UNWRAP_PCT = 0.01
TARGET_NOISE_RATIO = 0.5
TARGET_MIXED_REMOVED_PCT = 90.0
# The delivered depth is in whole millimetres (truncated): a filtered pixel whose depth sits
# near a millimetre boundary still flips by 1 mm between frames, so where the unfiltered
# noise is about one step the filtered figure cannot fall to half of it.
RESOLVABLE_NOISE_MM = 1.5


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def num(row, key):
    return float(row[key])


def ordered(values):
    seen = []
    for v in values:
        if v not in seen:
            seen.append(v)
    return seen


def band_rows(rows, setting):
    return [r for r in rows if r["setting"] == setting and r["band"] != "all"]


def lookup(rows, scene, setting, band):
    for r in rows:
        if r["scene"] == scene and r["setting"] == setting and r["band"] == band:
            return r
    return None


def noise_row(what, ratios, verdict):
    if not ratios:
        return f"| temporal noise after / before the filters, {what} | - | ≤ {TARGET_NOISE_RATIO} | |"
    ratio, after, before = max(ratios, key=lambda t: t[0])
    return (f"| temporal noise after / before the filters, {what}: worst of {len(ratios)} ({after['scene']}, "
            f"{after['band']}: {num(after, 'temporal_noise_mm'):.2f} / {num(before, 'temporal_noise_mm'):.2f} mm) "
            f"| {ratio:.2f} | ≤ {TARGET_NOISE_RATIO} | {verdict(ratio <= TARGET_NOISE_RATIO)} |")


def target_table(rows, summary):
    walls = [s for s in ordered(r["scene"] for r in rows) if s.startswith("wall")]
    pooled = {r["setting"]: num(r, "wall_median_abs_pct") for r in summary}
    defaults = [r for r in rows if r["setting"] == DEFAULT and r["band"] == "all"]
    worst_unwrap = max(defaults, key=lambda r: num(r, "wrong_unwrap_share"))
    edges = [r for r in defaults if num(r, "mixed_samples") > 0]
    mixed = sum(num(r, "mixed_samples") for r in edges)
    removed = sum(num(r, "mixed_samples") * num(r, "mixed_removed_share") for r in edges)
    resolved, step_bound = [], []
    for r in band_rows(rows, DEFAULT):
        before = lookup(rows, r["scene"], FILTERS_OFF, r["band"])
        if before is None or num(before, "temporal_noise_mm") <= 0 or num(r, "noise_pixels") < 1000:
            continue
        ratio = (num(r, "temporal_noise_mm") / num(before, "temporal_noise_mm"), r, before)
        (resolved if num(before, "temporal_noise_mm") >= RESOLVABLE_NOISE_MM else step_bound).append(ratio)
    fp = [num(r, "false_positive_share") for r in defaults if r["scene"] in walls]
    zeroed = [1.0 - num(r, "fill_rate") for r in defaults if r["scene"] in walls]

    def verdict(ok):
        return "met" if ok else "**missed**"

    lines = [
        "| Figure (default configuration, every error injected and corrected) | Measured | Target | |",
        "|---|---|---|---|",
        f"| median \\|error\\| / distance, every wall pixel 0.3 - 4.5 m | {pooled[DEFAULT]:.3f} % "
        f"| ≤ {TARGET_MEDIAN_PCT} % | {verdict(pooled[DEFAULT] <= TARGET_MEDIAN_PCT)} |",
        f"| wrongly unwrapped, worst scene ({worst_unwrap['scene']}) | "
        f"{100 * num(worst_unwrap, 'wrong_unwrap_share'):.4f} % | ≤ {TARGET_WRONG_UNWRAP_PCT} % | "
        f"{verdict(100 * num(worst_unwrap, 'wrong_unwrap_share') <= TARGET_WRONG_UNWRAP_PCT)} |",
        noise_row("bands with unfiltered noise ≥ 1.5 mm", resolved, verdict),
        noise_row("bands with unfiltered noise below 1.5 mm, held up by the whole-millimetre output", step_bound,
                  verdict),
        f"| mixed pixels removed or zeroed in confidence ({int(mixed)} pixel-frames) | "
        f"{100 * removed / max(mixed, 1):.1f} % | ≥ {TARGET_MIXED_REMOVED_PCT} % | "
        f"{verdict(100 * removed / max(mixed, 1) >= TARGET_MIXED_REMOVED_PCT)} |",
        f"| false positives: wall pixels away from the module's bad pixels zeroed, per wall | "
        f"{100 * min(fp):.2f} - {100 * max(fp):.2f} % | (reported) | |",
        f"| wall pixels zeroed, bad pixels' neighbours included, per wall | "
        f"{100 * min(zeroed):.1f} - {100 * max(zeroed):.1f} % | (reported) | |",
    ]
    return lines


def scene_table(rows):
    lines = [
        "| Scene | Band | median \\|e\\| mm | median \\|e\\| % | p99 \\|e\\| mm | p99 \\|e\\| % | median signed mm "
        "| fill % | false positives % | wrongly unwrapped % | noise before → after mm | mixed removed % |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for scene in ordered(r["scene"] for r in rows):
        for r in rows:
            if r["scene"] != scene or r["setting"] != DEFAULT:
                continue
            before = lookup(rows, scene, FILTERS_OFF, r["band"])
            noise = f"{num(before, 'temporal_noise_mm'):.2f} → {num(r, 'temporal_noise_mm'):.2f}"
            mixed = f"{100 * num(r, 'mixed_removed_share'):.1f}" if num(r, "mixed_samples") > 0 else "-"
            lines.append(
                f"| {scene} | {r['band']} | {num(r, 'median_abs_mm'):.2f} | {num(r, 'median_abs_pct'):.3f} "
                f"| {num(r, 'p99_abs_mm'):.1f} | {num(r, 'p99_abs_pct'):.2f} | {num(r, 'median_signed_mm'):+.2f} "
                f"| {100 * num(r, 'fill_rate'):.1f} | {100 * num(r, 'false_positive_share'):.2f} "
                f"| {100 * num(r, 'wrong_unwrap_share'):.4f} | {noise} "
                f"| {mixed if r['band'] == 'all' else ''} |")
    return lines


def ablation_table(rows, summary):
    scenes = ordered(r["scene"] for r in rows)
    pooled = {r["setting"]: num(r, "wall_median_abs_pct") for r in summary}
    lines = [
        "| Setting | walls: median \\|e\\|/d | " + " | ".join(scenes) + " |",
        "|---|---|" + "---|" * len(scenes),
    ]
    for setting in ordered(r["setting"] for r in rows):
        cells = []
        for scene in scenes:
            r = lookup(rows, scene, setting, "all")
            cells.append(f"{num(r, 'median_abs_mm'):.1f} / {num(r, 'p99_abs_mm'):.0f}")
        lines.append(f"| {setting} | {pooled[setting]:.3f} % | " + " | ".join(cells) + " |")
    return lines


def plot_errors(profile, out):
    fig, (ax_mm, ax_pct) = plt.subplots(1, 2, figsize=(12, 4.5))
    for setting in ordered(r["setting"] for r in profile):
        if setting == FILTERS_OFF:
            continue
        rs = [r for r in profile if r["setting"] == setting]
        x = [(num(r, "bin_lo_mm") + num(r, "bin_hi_mm")) / 2000 for r in rs]
        style = dict(lw=2.5, color="black") if setting == DEFAULT else dict(lw=1)
        ax_mm.plot(x, [num(r, "median_abs_mm") for r in rs], label=setting, **style)
        ax_pct.plot(x, [num(r, "median_abs_pct") for r in rs], label=setting, **style)
    ax_pct.axhline(TARGET_MEDIAN_PCT, color="red", ls="--", lw=1, label="target 0.1 %")
    for ax, unit in ((ax_mm, "median |error| (mm)"), (ax_pct, "median |error| / distance (%)")):
        ax.set_yscale("log")
        ax.set_xlabel("true distance (m)")
        ax.set_ylabel(unit)
        ax.grid(True, which="both", alpha=0.3)
    ax_mm.legend(fontsize=8)
    fig.suptitle("Depth error against distance, walls 0.3 - 4.5 m: default and each correction switched off")
    fig.tight_layout()
    fig.savefig(out, dpi=90)
    plt.close(fig)


def plot_noise(profile, out):
    fig, ax = plt.subplots(figsize=(7, 4.5))
    for setting, style in ((FILTERS_OFF, dict(color="tab:orange")), (DEFAULT, dict(color="black", lw=2))):
        rs = [r for r in profile if r["setting"] == setting]
        x = [(num(r, "bin_lo_mm") + num(r, "bin_hi_mm")) / 2000 for r in rs]
        label = "before the filters" if setting == FILTERS_OFF else "after the default filters"
        ax.plot(x, [num(r, "temporal_noise_mm") for r in rs], label=label, **style)
        if setting == FILTERS_OFF:
            ax.plot(x, [num(r, "temporal_noise_mm") / 2 for r in rs], color="tab:orange", ls=":",
                    label="half of before (target)")
    ax.set_xlabel("true distance (m)")
    ax.set_ylabel("temporal noise, median per-pixel std (mm)")
    ax.grid(True, alpha=0.3)
    ax.legend()
    ax.set_title("Temporal noise of the delivered depth, walls 0.3 - 4.5 m")
    fig.tight_layout()
    fig.savefig(out, dpi=90)
    plt.close(fig)


def plot_error_maps(directory, out):
    """One column per scene, one row per setting ("error_map_<scene>_<setting>.npy")."""
    maps = {}
    for path in sorted(directory.glob("error_map_*.npy")):
        stem = path.stem[len("error_map_"):]
        for setting in ("all_corrections_off", "default"):
            if stem.endswith("_" + setting):
                maps[(stem[: -len(setting) - 1], setting)] = path
    if not maps:
        return
    scenes = ordered(scene for scene, _ in maps)
    settings = [s for s in ("default", "all_corrections_off") if any(k[1] == s for k in maps)]
    fig, axes = plt.subplots(len(settings), len(scenes), figsize=(3.6 * len(scenes), 3.0 * len(settings)),
                             squeeze=False)
    cmap = matplotlib.colormaps["RdBu_r"].copy()
    cmap.set_bad("0.75")
    image = None
    for row, setting in enumerate(settings):
        for col, scene in enumerate(scenes):
            ax = axes[row][col]
            ax.set_xticks([])
            ax.set_yticks([])
            if (scene, setting) not in maps:
                continue
            image = ax.imshow(np.load(maps[(scene, setting)]), cmap=cmap, vmin=-20, vmax=20)
            ax.set_title(f"{scene.replace('_', ' ')}, {setting.replace('_', ' ')}", fontsize=9)
    fig.colorbar(image, ax=axes.ravel().tolist(), label="mean error (mm); grey: not delivered", shrink=0.8)
    fig.savefig(out, dpi=80, bbox_inches="tight")
    plt.close(fig)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory", type=pathlib.Path)
    parser.add_argument("--docs", type=pathlib.Path, help="also copy the plots here")
    args = parser.parse_args(argv)
    d = args.directory
    rows = read_csv(d / "fidelity.csv")
    profile = read_csv(d / "profile.csv")
    summary = read_csv(d / "summary.csv")

    text = ["# Depth fidelity", "",
            "Simulated 640 x 480 module, dual frequency, every systematic error injected and its calibration "
            "loaded, through the C interface. Errors along the ray against the true distance, single frames "
            "after the filters settled; fill = share of smooth pixels delivered with depth and confidence.", ""]
    text += target_table(rows, summary) + [""]
    text += ["## Per scene and distance band (default configuration)", ""] + scene_table(rows) + [""]
    text += ["## What each correction buys (median / p99 |error| in mm over each scene)", ""]
    text += ablation_table(rows, summary) + [""]
    (d / "fidelity.md").write_text("\n".join(text))

    plot_errors(profile, d / PLOTS[0])
    plot_noise(profile, d / PLOTS[1])
    plot_error_maps(d, d / PLOTS[2])
    if args.docs is not None:
        args.docs.mkdir(parents=True, exist_ok=True)
        for name in PLOTS:
            if (d / name).exists():
                shutil.copy(d / name, args.docs / name)
    print("\n".join(target_table(rows, summary)))
    print(f"written {d / 'fidelity.md'} and the plots {', '.join(PLOTS)} into {d}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
