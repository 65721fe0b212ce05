// The depth corrections against the simulated 640 x 480 module with its fixed-pattern
// phase noise, wiggling, temperature drift and offsets injected and its calibration blob
// loaded: each frame is decoded to raw depth units per frequency (the independent
// reference decoder), corrected per pixel with the tables the library prepared, and
// unwrapped with the low frequency. Switching each correction off alone shows its own
// error; with all on, the per-pixel mean over 16 frames is within 0.1 % of the distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "correction_fixture.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrect_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaDynParas_Corr.h"
#include "vga_calibration.h"
#include "vga_reference_decoder.h"
#include "vga_sensor.h"

namespace correction_test {
namespace {

namespace sim = Korvane::Sim;

constexpr int kW = 640;
constexpr int kH = 480;
constexpr size_t kPixels = static_cast<size_t>(kW) * kH;
constexpr int kFrames = 16;
const double kFreqMHz[2] = {120.0, 20.0};

double rangeMm(int f) { return 150000.0071246177 / kFreqMHz[f]; }
float unitMm(int f) { return static_cast<float>(150000.0071246177 / kFreqMHz[f]) / 30000.0f; }

sim::VgaErrorSwitches depthErrors() {
    sim::VgaErrorSwitches on;
    on.fixedPatternPhaseNoise = on.wiggling = on.temperatureDrift = on.offsets = true;
    return on;
}

// A wall turned 20 degrees about the vertical axis, d metres from the camera along its
// normal: distances from d to about 1.6 d across the image. The integration time follows
// the distance as an exposure control would, so near walls do not saturate and far ones
// keep their signal.
sim::VgaSensorConfig wallConfig(double d, bool bNoise = true) {
    sim::VgaSensorConfig c;
    c.scene.add(sim::Plane{sim::normalized({std::sin(0.35), 0.0, std::cos(0.35)}), d, 0.7});
    c.errors.on = depthErrors();
    c.integrationTimeUs = static_cast<uint32_t>(std::clamp(1000.0 * d * d, 80.0, 2700.0));
    c.noise = bNoise;
    return c;
}

// Raw depth units per frequency and the frame's temperatures, as the library's input
// pre-processing would hand them over.
struct DecodedFrame {
    std::vector<int32_t> raw[2];
    float sensorC[2] = {};
    float driverC[2] = {};
};

DecodedFrame decode(const sim::VgaSensor& sensor, uint64_t frame) {
    std::vector<uint16_t> samples(sensor.layout().samplesPerFrame());
    sensor.render(frame, samples.data());
    const vga_reference::RawFrame view(samples.data(), kW, kH);
    DecodedFrame d;
    std::vector<double> mm, amplitude;
    for (int f = 0; f < 2; ++f) {
        view.depth(5 * f, kFreqMHz[f], mm, amplitude);
        d.raw[f].resize(kPixels);
        for (size_t i = 0; i < kPixels; ++i) {
            const int32_t r = static_cast<int32_t>(mm[i] / rangeMm(f) * 30000.0);
            d.raw[f][i] = r >= 30000 ? 0 : r;
        }
        d.sensorC[f] = static_cast<float>(view.sensorCelsius(5 * f));
        d.driverC[f] = static_cast<float>(view.driverCelsius(5 * f));
    }
    return d;
}

// The dual-frequency handle with the module's blob and the per-frame values of the input
// pre-processing (units, calibration slots, pixel mode, map), tables prepared.
struct CalibratedHandle {
    FixedParas fp{CORR_USECASE_ID_DF, 4, kW, kH};
    std::unique_ptr<Handle> h;

    explicit CalibratedHandle(const sim::VgaSensor& sensor) {
        const Korvane::Calibration::CalibrationBlob blob = Korvane::Calibration::writeCalibrationBlob(
            Korvane::Calibration::describeVgaCalibration(sensor.config(), sensor.errorMaps(),
                                                         Korvane::Calibration::BlobVersion::V3_1));
        EXPECT_TRUE(blob.ok()) << blob.error;
        fp.frm.fModFreqMHZ[0] = 120.0f;
        fp.frm.fModFreqMHZ[1] = 20.0f;
        fp.frm.fModFreqMHZ[2] = fp.frm.fModFreqMHZ[3] = 0.0f;
        fp.setBlob(blob.bytes);
        h = std::make_unique<Handle>(&fp.p);
        GLB_FIX_VARS& fix = h->fix();
        for (int f = 0; f < 2; ++f) {
            fix.fThisUnitOfDepthMM[f] = unitMm(f);
            fix.ucEBD2CaliFreqID[f] = static_cast<uint8_t>(f);
        }
        fix.ucFusionBaseFreqID = 0;
        fix.eCaliCorrPixelMode = CALI_CORR_FULL_OFF;
        CRR_SetIdentityCoorMap(*h->glb().pstThis2CalicCoorMap, kW, kH);
        CRR_PushCaliCorrPixelMode(h->glb());
        CRR_PrepareCorrectionTables(h->glb(), 1, &prep);
    }

    void enable(bool fppn, bool ofs, bool wig, bool t) {
        CORR_DYNPARA dyn = MAINC_DefaultDynParas();
        dyn.ucEnableCorrFPPN = fppn;
        dyn.ucEnableCorrOFS = ofs;
        // With the fixed pattern on the calibrated offset rides in its image whatever the
        // offset switch says; leaving the offset out then means not folding it in.
        h->glb().pGlbBuffer_OFS->pstGlbVars->bEnableCombineCorrectOfsFppn = ofs || !fppn;
        dyn.ucEnableCorrWig = wig;
        dyn.ucEnableCorrT = t;
        uint32_t succ = 0, abnormal = 0;
        zetcorrSetDynamicConfig(h->h, &dyn, &succ, &abnormal, 0);
    }

    // Corrected distance per pixel (mm), the 120 MHz depth unwrapped with the 20 MHz one.
    void correct(const DecodedFrame& d, std::vector<double>& mm) {
        GLB_FIX_VARS& fix = h->fix();
        std::vector<double> perFreq[2];
        for (int f = 0; f < 2; ++f) {
            fix.fTSensorDEG[f] = d.sensorC[f];
            fix.fTDriverDEG[f] = d.driverC[f];
            CRR_FREQ_CORR c;
            uint32_t succ = 0, abnormal = 0;
            ASSERT_TRUE(CRR_GetFreqCorrections(h->glb(), f, &c, &succ, &abnormal));
            ASSERT_EQ(abnormal, 0u);
            perFreq[f].resize(kPixels);
            for (size_t i = 0; i < kPixels; ++i) {
                uint8_t flag = 0;
                const int32_t v = CRR_CorrectRawDepthLSB(d.raw[f][i], i, c, flag);
                perFreq[f][i] = (v % 30000) * static_cast<double>(unitMm(f));
            }
        }
        mm.resize(kPixels);
        for (size_t i = 0; i < kPixels; ++i) mm[i] = vga_reference::unwrap(perFreq[0][i], rangeMm(0), perFreq[1][i]);
    }

    CRR_TABLE_PREP prep{};
};

struct Stats {
    double medianAbsMm = 0;
    double medianRelative = 0;  // |error| / distance
    double noiseMm = 0;         // median of the per-pixel standard deviation of one frame
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Per-pixel mean over the frames against the ground truth, on non-mixed pixels 0.3 - 4.5 m.
struct Accumulator {
    std::vector<double> sum = std::vector<double>(kPixels, 0.0);
    std::vector<double> sumSq = std::vector<double>(kPixels, 0.0);
    int frames = 0;

    void add(const std::vector<double>& mm) {
        for (size_t i = 0; i < kPixels; ++i) {
            sum[i] += mm[i];
            sumSq[i] += mm[i] * mm[i];
        }
        ++frames;
    }
};

bool inRange(const sim::VgaGroundTruth& t, size_t i) {
    return t.mixed[i] == 0 && t.distanceMm[i] >= 300.0f && t.distanceMm[i] <= 4500.0f;
}

// One scene rendered once; each configuration of switches corrects the same frames.
struct SceneRun {
    sim::VgaSensor sensor;
    std::vector<DecodedFrame> frames;

    SceneRun(double d, bool bNoise) : sensor(wallConfig(d, bNoise)) {
        for (int n = 0; n < (bNoise ? kFrames : 1); ++n) frames.push_back(decode(sensor, static_cast<uint64_t>(n)));
    }
};

// Walls covering 0.3 - 4.5 m; with noise 16 frames each, without noise one.
const std::vector<SceneRun>& scenes(bool bNoise = true) {
    const auto render = [](bool noise) {
        std::vector<SceneRun> r;
        for (double d : {0.29, 0.46, 0.72, 1.13, 1.78, 2.8}) r.emplace_back(d, noise);
        return r;
    };
    static const std::vector<SceneRun> noisy = render(true);
    static const std::vector<SceneRun> clean = render(false);
    return bNoise ? noisy : clean;
}

struct Switches {
    const char* name;
    bool fppn, ofs, wig, t;
};

// Errors of the per-pixel means of every scene under one set of switches; with perPixel,
// also (distance, error) of every counted pixel.
Stats measure(const Switches& s, std::vector<std::pair<double, double>>* perPixel = nullptr, bool bNoise = true) {
    std::vector<double> absErr, relErr, noise;
    for (const SceneRun& run : scenes(bNoise)) {
        CalibratedHandle handle(run.sensor);
        handle.enable(s.fppn, s.ofs, s.wig, s.t);
        Accumulator acc;
        std::vector<double> mm;
        for (const DecodedFrame& d : run.frames) {
            handle.correct(d, mm);
            acc.add(mm);
        }
        const sim::VgaGroundTruth& truth = run.sensor.groundTruth();
        for (size_t i = 0; i < kPixels; ++i) {
            if (!inRange(truth, i)) continue;
            const double mean = acc.sum[i] / acc.frames;
            const double err = mean - truth.distanceMm[i];
            absErr.push_back(std::fabs(err));
            relErr.push_back(std::fabs(err) / truth.distanceMm[i]);
            noise.push_back(std::sqrt(std::max(0.0, acc.sumSq[i] / acc.frames - mean * mean)));
            if (perPixel != nullptr) perPixel->emplace_back(truth.distanceMm[i], err);
        }
    }
    return Stats{median(absErr), median(relErr), median(noise)};
}

TEST(SimulatedModuleAblation, EachCorrectionRemovesItsOwnErrorAndAllOnMeetTheDistanceBound) {
    for (const SceneRun& run : scenes()) {
        CalibratedHandle handle(run.sensor);
        for (int f = 0; f < 2; ++f) {
            ASSERT_EQ(handle.prep.uiFlagT[f] | handle.prep.uiFlagOFS[f] | handle.prep.uiFlagFPPN[f] |
                          handle.prep.uiFlagWIG[f],
                      0u)
                << "every depth record of the module loads and builds";
        }
    }
    const Switches allOn{"all corrections on", true, true, true, true};
    const Stats on = measure(allOn);
    const Stats onClean = measure(allOn, nullptr, false);
    // Columns: median |error| without noise; median |error| of the per-pixel means of 16
    // noisy frames, and relative to the distance (systematic only where no frames were
    // taken); median per-pixel noise of one frame.
    std::printf("\n%-34s %15s %16s %14s %10s\n", "switches (all four errors injected)", "systematic mm",
                "16-frame mean mm", "|e|/distance %", "noise mm");
    const auto row = [](const char* name, const Stats& clean, const Stats* s) {
        if (s == nullptr) {
            std::printf("%-34s %15.3f %16s %14.4f %10s\n", name, clean.medianAbsMm, "-", 100.0 * clean.medianRelative,
                        "-");
            return;
        }
        std::printf("%-34s %15.3f %16.3f %14.4f %10.3f\n", name, clean.medianAbsMm, s->medianAbsMm,
                    100.0 * s->medianRelative, s->noiseMm);
    };
    const Switches off{"all corrections off", false, false, false, false};
    const Stats offNoisy = measure(off);
    row(off.name, measure(off, nullptr, false), &offNoisy);
    const Switches leaveOneOut[] = {{"fixed pattern off", false, true, true, true},
                                    {"offset off", true, false, true, true},
                                    {"wiggling off", true, true, false, true},
                                    {"temperature off", true, true, true, false}};
    for (const Switches& s : leaveOneOut) {
        const Stats withoutClean = measure(s, nullptr, false);
        row(s.name, withoutClean, nullptr);
        // Each correction carries an error the others do not remove (medians of |error|,
        // without noise).
        EXPECT_GT(withoutClean.medianAbsMm, std::max(1.0, 10.0 * onClean.medianAbsMm)) << s.name;
    }
    row(allOn.name, onClean, &on);
    EXPECT_LE(onClean.medianAbsMm, 0.2);
    EXPECT_LE(on.medianRelative, 0.001);
}

// The systematic residual (frames without noise), binned by distance over 0.3 - 4.5 m
// (the 120 MHz range repeats every 1.25 m), stays within 1 mm peak to peak: the wiggling is
// removed at every distance, also in the later periods of the high frequency.
TEST(SimulatedModuleAblation, WigglingResidualIsBelowOneMillimetrePeakToPeak) {
    std::vector<std::pair<double, double>> perPixel;
    measure({"all on", true, true, true, true}, &perPixel, false);
    std::map<int, std::vector<double>> bins;  // 50 mm bins
    for (const auto& [distance, err] : perPixel) bins[static_cast<int>(distance / 50.0)].push_back(err);
    double lo = 1e9, hi = -1e9;
    int used = 0;
    for (const auto& [bin, errs] : bins) {
        if (errs.size() < 200) continue;
        const double m = median(errs);
        lo = std::min(lo, m);
        hi = std::max(hi, m);
        ++used;
    }
    std::printf("\nwiggling residual over %d bins of 50 mm: %.3f .. %.3f mm (%.3f mm peak to peak)\n", used, lo, hi,
                hi - lo);
    EXPECT_GT(used, 60);
    EXPECT_LE(hi - lo, 1.0);
}

// Over the warm-up the temperatures the embedded data carries climb by some 20 degrees;
// the per-frame drift follows them, so each frame's median error stays put with the
// correction on while it walks by millimetres with it off.
TEST(SimulatedModuleAblation, TemperatureDriftIsFollowedOverTheWarmUp) {
    sim::VgaSensorConfig config = wallConfig(1.0);
    config.errors.on = sim::VgaErrorSwitches{};
    config.errors.on.temperatureDrift = true;
    const sim::VgaSensor sensor(config);
    CalibratedHandle handle(sensor);
    const sim::VgaGroundTruth& truth = sensor.groundTruth();
    std::vector<double> mm;
    double onLo = 1e9, onHi = -1e9, offLo = 1e9, offHi = -1e9;
    for (uint64_t frame = 0; frame <= 14000; frame += 2000) {  // 0 ... 10 minutes at 23 fps
        const DecodedFrame d = decode(sensor, frame);
        for (bool bOn : {true, false}) {
            handle.enable(true, true, true, bOn);
            handle.correct(d, mm);
            std::vector<double> errs;
            for (size_t i = 0; i < kPixels; i += 7) {
                if (inRange(truth, i)) errs.push_back(mm[i] - truth.distanceMm[i]);
            }
            const double m = median(errs);
            (bOn ? onLo : offLo) = std::min(bOn ? onLo : offLo, m);
            (bOn ? onHi : offHi) = std::max(bOn ? onHi : offHi, m);
        }
    }
    std::printf("\nmedian error per frame over the warm-up: corrected %.3f .. %.3f mm, uncorrected %.3f .. %.3f mm\n",
                onLo, onHi, offLo, offHi);
    EXPECT_GT(offHi - offLo, 5.0);
    EXPECT_LT(onHi - onLo, 0.5);
    EXPECT_LT(std::max(std::fabs(onLo), std::fabs(onHi)), 0.5);
}

}  // namespace
}  // namespace correction_test

namespace correction_test {
namespace {

// The same module through the library's own frame run (embedded data decode, phase
// differences, arctangent depth with the corrections fused in, frequency fusion) on walls
// over 0.3 - 4.5 m: with every depth correction on, the median error of the per-pixel
// means of 16 frames is within 0.1 % of the distance; with all of them off it is not.
TEST(SimulatedModuleAblation, FrameRunMeetsTheDistanceBoundWithAllCorrections) {
    ASSERT_EQ(zetcorrGetUsecaseThisFreq1stPhIdx(CORR_USECASE_ID_DF_GRAY_BG, 4, 1), 5);
    std::vector<double> rel[2];  // all off, all on
    std::vector<uint16_t> depth(kPixels), amp(kPixels), gray(kPixels), bg(kPixels);
    std::vector<uint8_t> confidence(kPixels), flag(kPixels);
    const auto user = [](CORR_OIMG& d, void* p) {
        d = CORR_OIMG{};
        d.eBufferType = OIMG_BUFFER_USER;
        d.pcBuffer = static_cast<char*>(p);
    };
    for (double wall : {0.29, 0.46, 0.72, 1.13, 1.78, 2.8}) {
        const sim::VgaSensor sensor(wallConfig(wall));
        const Korvane::Calibration::CalibrationBlob blob = Korvane::Calibration::writeCalibrationBlob(
            Korvane::Calibration::describeVgaCalibration(sensor.config(), sensor.errorMaps(),
                                                         Korvane::Calibration::BlobVersion::V3_1));
        ASSERT_TRUE(blob.ok()) << blob.error;
        FixedParas fp{CORR_USECASE_ID_DF_GRAY_BG, 4, kW, kH};
        fp.p.uiEbdBytes = 2 * kW;  // one embedded line after every sub-image
        fp.p.eOutBufferType_PointCloud = OIMG_BUFFER_NULL;
        fp.p.eOutBufferType_RegRgb = OIMG_BUFFER_NULL;
        fp.frm.fModFreqMHZ[0] = 120.0f;
        fp.frm.fModFreqMHZ[1] = 20.0f;
        fp.frm.fModFreqMHZ[2] = fp.frm.fModFreqMHZ[3] = 0.0f;
        fp.setBlob(blob.bytes);
        Handle h(&fp.p);
        ASSERT_EQ(h.uiSucc, 0u);
        const sim::VgaGroundTruth& truth = sensor.groundTruth();
        std::vector<uint16_t> samples(sensor.layout().samplesPerFrame());
        std::vector<double> sum[2] = {std::vector<double>(kPixels, 0.0), std::vector<double>(kPixels, 0.0)};
        for (int n = 0; n < kFrames; ++n) {
            sensor.render(static_cast<uint64_t>(n), samples.data());
            for (int on = 0; on < 2; ++on) {
                CORR_DYNPARA dyn = MAINC_DefaultDynParas();
                dyn.ucEnableCorrFPPN = dyn.ucEnableCorrOFS = dyn.ucEnableCorrWig = dyn.ucEnableCorrT = on;
                dyn.fFusionErrorExpandMinTsh = 0.3f;
                uint32_t succ = 0, abnormal = 0;
                zetcorrSetDynamicConfig(h.h, &dyn, &succ, &abnormal, 0);
                CORR_OIMG d, a, g, b, c, f;
                user(d, depth.data());
                user(a, amp.data());
                user(g, gray.data());
                user(b, bg.data());
                user(c, confidence.data());
                user(f, flag.data());
                CORR_OUTDATAS out{};
                out.pstOutDepth = &d;
                out.pstOutAmp = &a;
                out.pstOutGray = &g;
                out.pstOutBg[0] = &b;
                out.pstOutConfidence = &c;
                out.pstOutFlag = &f;
                CORR_INDATAS in{};
                in.ucIsInDatasUsed = 1;
                in.pcInDepthMapBuffer = reinterpret_cast<char*>(samples.data());
                in.ucInImagesNum = 10;
                zetcorrRunCorrection(h.h, &in, &out, &succ, &abnormal, 0);
                ASSERT_EQ(succ, 0u);
                const double unit = d.stInfo.stDepthInfo.fUnitOfDepth;
                for (size_t i = 0; i < kPixels; ++i) sum[on][i] += depth[i] * unit;
            }
        }
        for (int on = 0; on < 2; ++on) {
            for (size_t i = 0; i < kPixels; ++i) {
                if (!inRange(truth, i)) continue;
                rel[on].push_back(std::fabs(sum[on][i] / kFrames - truth.distanceMm[i]) / truth.distanceMm[i]);
            }
        }
    }
    const double off = median(rel[0]);
    const double on = median(rel[1]);
    std::printf("\nframe run, walls 0.3 - 4.5 m, 16-frame means: median |e|/d %.4f %% corrected, %.4f %% uncorrected\n",
                100.0 * on, 100.0 * off);
    EXPECT_LE(on, 0.001);
    EXPECT_GT(off, 0.005);
}

}  // namespace
}  // namespace correction_test
