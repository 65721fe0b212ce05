// korvane_fidelity_report: measures how close the depth the library delivers through its C
// interface comes to the truth, on simulated scenes with every systematic error of the
// module injected and its calibration loaded, with the default configuration, with the
// post-processing filters off and with each correction switched off.
//
//   korvane_fidelity_report [--output DIR] [--frames N]
//
// Writes into DIR (default "fidelity_output"):
//   "fidelity.csv"  one row per scene, setting and distance band (fidelity_metrics.h);
//   "profile.csv"   per setting and 100 mm distance bin, pooled over the walls: errors and
//                   temporal noise (every 4th pixel);
//   "summary.csv"   the median |error| / distance of every wall pixel over 0.3 - 4.5 m, per
//                   setting;
//   "error_map_<scene>_<setting>.npy"  the mean signed error per pixel (mm, float32, NaN
//                   where not measured) of the scenes with depth edges, default and with
//                   every correction off.
// tools/fidelity/fidelity_plots.py turns them into tables and plots.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fidelity_metrics.h"
#include "fidelity_run.h"
#include "fidelity_scenes.h"

namespace {

using namespace Korvane::Fidelity;

// Delivered frames skipped before measuring; main renders this many more than --frames, so N
// counts measured frames.
constexpr size_t kSettleFrames = 4;
// The distance profiles keep every 4th pixel, as profile.csv documents.
constexpr size_t kProfilePixelStride = 4;

// Replaces each byte that is not a letter or digit, so "all corrections off" becomes
// "all_corrections_off" and "wall 0.30 m" becomes "wall_0_30_m".
std::string fileStem(std::string text) {
    for (char& c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return text;
}

// A 2-D little-endian float32 array in NumPy's .npy format (version 1.0).
bool writeNpy(const std::filesystem::path& file, const std::vector<float>& values, int rows, int cols) {
    std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", " +
                         std::to_string(cols) + "), }";
    // 10 bytes precede the header (6 of magic, 2 of version, 2 of length), and 1 is the newline;
    // padding makes the total a multiple of 64. Example: a 70-character header gives 81, padded by
    // (64 - 17) % 64 = 47 spaces to 128.
    const size_t unpadded = 10 + header.size() + 1;
    header.append((64 - unpadded % 64) % 64, ' ');
    header += '\n';
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const char magic[8] = {'\x93', 'N', 'U', 'M', 'P', 'Y', 1, 0};
    out.write(magic, sizeof magic);
    // Version 1.0 stores the header length in 16 bits, written low byte first whatever the host
    // order.
    const uint16_t length = static_cast<uint16_t>(header.size());
    const char lengthBytes[2] = {static_cast<char>(length & 0xff), static_cast<char>(length >> 8)};
    out.write(lengthBytes, 2);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    // Rows follow each other in memory order, matching fortran_order False; rows * cols is
    // expected to equal values.size().
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
    // The stream's error state is sticky, so this reports a failed open or any failed write.
    return out.good();
}

void writeRow(std::FILE* csv, const std::string& scene, const std::string& setting, const char* band,
              const AccuracyFigures& a, const MixedFigures& m) {
    // The field order must match the header line main prints; cleanRemoved and mixed removed
    // counts appear only as shares.
    std::fprintf(csv,
                 "%s,%s,%s,%.0f,%.0f,%zu,%zu,%.5f,%.3f,%.3f,%.5f,%.5f,%.3f,%.5f,%zu,%.7f,%zu,%.6f,%zu,%.3f,%zu,%.5f\n",
                 scene.c_str(), setting.c_str(), band, a.band.loMm, a.band.hiMm, a.smoothSamples, a.validSamples,
                 a.fillRate, a.medianAbsMm, a.p99AbsMm, a.medianAbsPct, a.p99AbsPct, a.medianSignedMm,
                 a.medianSignedPct, a.wrongUnwrapped, a.wrongUnwrapShare, a.cleanSamples, a.falsePositiveShare,
                 a.noisePixels, a.temporalNoiseMm, m.samples, m.removedShare);
}

bool writeProfiles(const std::filesystem::path& file, const std::vector<PipelineSetting>& settings,
                   const std::vector<DistanceProfile>& profiles) {
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (out == nullptr) return false;
    std::fprintf(out, "setting,bin_lo_mm,bin_hi_mm,samples,median_abs_mm,p99_abs_mm,median_signed_mm,"
                      "median_abs_pct,noise_pixels,temporal_noise_mm\n");
    for (size_t s = 0; s < settings.size(); ++s) {
        // bins() returns only bins holding samples, so empty distance bins produce no rows.
        for (const DistanceProfile::Bin& b : profiles[s].bins()) {
            std::fprintf(out, "%s,%.0f,%.0f,%zu,%.3f,%.3f,%.3f,%.5f,%zu,%.3f\n", settings[s].name.c_str(), b.loMm,
                         b.loMm + DistanceProfile::kBinMm, b.samples, b.medianAbsMm, b.p99AbsMm, b.medianSignedMm,
                         b.medianAbsPct, b.noisePixels, b.temporalNoiseMm);
        }
    }
    return std::fclose(out) == 0;
}

// Taken by non-const reference because nth_element reorders each setting's pooled errors in place.
bool writeSummary(const std::filesystem::path& file, const std::vector<PipelineSetting>& settings,
                  std::vector<std::vector<float>>& relativeErrors) {
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (out == nullptr) return false;
    std::fprintf(out, "setting,wall_samples,wall_median_abs_pct\n");
    for (size_t s = 0; s < settings.size(); ++s) {
        std::vector<float>& v = relativeErrors[s];
        // A setting with no wall samples reports a median of 0.
        double median = 0.0;
        if (!v.empty()) {
            // Picks the upper middle element for even counts: of 4 values, index 2, the third
            // smallest.
            std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
            median = v[v.size() / 2];
        }
        std::fprintf(out, "%s,%zu,%.5f\n", settings[s].name.c_str(), v.size(), median);
    }
    return std::fclose(out) == 0;
}

int usage() {
    std::fprintf(stderr, "usage: korvane_fidelity_report [--output DIR] [--frames N]\n");
    // Exit code 2 marks bad arguments; 1 marks a failed run or unwritable output.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path output = "fidelity_output";
    int frames = 16;
    // An option missing its value, or any unknown argument, stops with the usage text.
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--output" && a + 1 < argc) {
            output = argv[++a];
        } else if (arg == "--frames" && a + 1 < argc) {
            // atoi returns 0 for non-numeric text, which the range check then rejects.
            frames = std::atoi(argv[++a]);
            if (frames < 2 || frames > 200) return usage();
        } else {
            return usage();
        }
    }
    std::error_code ec;
    // A failure here is ignored; the fopen below reports an unusable directory.
    std::filesystem::create_directories(output, ec);
    std::FILE* csv = std::fopen((output / "fidelity.csv").c_str(), "w");
    if (csv == nullptr) {
        std::fprintf(stderr, "korvane_fidelity_report: cannot write %s\n", (output / "fidelity.csv").c_str());
        return 1;
    }
    std::fprintf(csv,
                 "scene,setting,band,band_lo_mm,band_hi_mm,smooth_samples,valid_samples,fill_rate,median_abs_mm,"
                 "p99_abs_mm,median_abs_pct,p99_abs_pct,median_signed_mm,median_signed_pct,wrong_unwrapped,"
                 "wrong_unwrap_share,clean_samples,false_positive_share,noise_pixels,temporal_noise_mm,mixed_samples,"
                 "mixed_removed_share\n");

    // The ablation settings come first and filters off last; profiles and wallRelativeErrors are
    // indexed by the same position s.
    std::vector<PipelineSetting> settings = correctionAblation();
    settings.push_back(filtersOff());
    std::vector<DistanceProfile> profiles(settings.size(), DistanceProfile(kProfilePixelStride));
    std::vector<std::vector<float>> wallRelativeErrors(settings.size());
    // Each scene renders frames + kSettleFrames raw frames, which yields that many delivered
    // frames.
    const size_t rendered = static_cast<size_t>(frames) + kSettleFrames;
    for (const FidelityScene& scene : reportScenes()) {
        // Rendered once per scene and reused, so every setting processes identical raw frames and
        // differs only in the library's configuration.
        const RenderedScene run(scene, static_cast<int>(rendered));
        for (size_t s = 0; s < settings.size(); ++s) {
            const PipelineSetting& setting = settings[s];
            std::string error;
            const std::vector<DeliveredFrame> delivered = runThroughCInterface(run, setting, error);
            // The first failing scene and setting ends the whole report, leaving fidelity.csv
            // incomplete.
            if (!error.empty()) {
                std::fprintf(stderr, "korvane_fidelity_report: %s, %s: %s\n", scene.name.c_str(),
                             setting.name.c_str(), error.c_str());
                std::fclose(csv);
                return 1;
            }
            const SceneFigures f = measureFrames(run.sensor, delivered, kSettleFrames);
            // Only the wall scenes feed the distance profiles and the summary's pooled median.
            if (scene.wall) {
                profiles[s].add(run.sensor, delivered, kSettleFrames);
                collectRelativeErrors(run.sensor, delivered, kSettleFrames, kWholeRange, wallRelativeErrors[s]);
            }
            char band[32];
            for (const AccuracyFigures& a : f.bands) {
                // Bands the scene's distances never reach are skipped, while the "all" row is
                // always written.
                if (a.smoothSamples == 0) continue;
                std::snprintf(band, sizeof band, "%.1f-%.1f m", a.band.loMm / 1000.0, a.band.hiMm / 1000.0);
                writeRow(csv, scene.name, setting.name, band, a, f.mixed);
            }
            writeRow(csv, scene.name, setting.name, "all", f.whole, f.mixed);
            std::printf("%-12s %-30s median |e| %6.2f mm (%.3f %%), p99 %7.1f mm, fill %5.1f %%, false positives "
                        "%.2f %%, noise %5.2f mm, wrongly unwrapped %.4f %%, mixed removed %5.1f %%\n",
                        scene.name.c_str(), setting.name.c_str(), f.whole.medianAbsMm, f.whole.medianAbsPct,
                        f.whole.p99AbsMm, 100.0 * f.whole.fillRate, 100.0 * f.whole.falsePositiveShare,
                        f.whole.temporalNoiseMm, 100.0 * f.whole.wrongUnwrapShare, 100.0 * f.mixed.removedShare);
            std::fflush(stdout);
            // Mixed samples exist only where a depth edge is in view; maps are written for two
            // settings chosen by the names defaultSetting and correctionAblation give them.
            const bool edges = f.mixed.samples > 0;
            if (edges && (setting.name == "default" || setting.name == "all corrections off")) {
                const auto& truth = run.sensor.groundTruth();
                const std::filesystem::path map =
                    output / ("error_map_" + fileStem(scene.name) + "_" + fileStem(setting.name) + ".npy");
                // A failed map only warns; the other outputs are still written.
                if (!writeNpy(map, meanErrorMap(run.sensor, delivered, kSettleFrames), truth.height, truth.width)) {
                    std::fprintf(stderr, "korvane_fidelity_report: cannot write %s\n", map.c_str());
                }
            }
        }
    }
    std::fclose(csv);
    // Written after every scene, because both files pool the walls of all scenes per setting.
    if (!writeProfiles(output / "profile.csv", settings, profiles) ||
        !writeSummary(output / "summary.csv", settings, wallRelativeErrors)) {
        std::fprintf(stderr, "korvane_fidelity_report: cannot write into %s\n", output.c_str());
        return 1;
    }
    std::printf("written to %s\n", output.c_str());
    return 0;
}
