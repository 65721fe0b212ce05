// The simulated 640 x 480 module's injected errors and the calibration written for them:
// for each error switch, the decoded frames differ from the ideal frames by exactly what
// the calibration record says, and the blob written for that configuration loads through
// zetcorrInit with that record valid and its values equal to the injected ones.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "correction_fixture.h"
#include "vga_calibration.h"
#include "vga_reference_decoder.h"
#include "vga_sensor.h"

namespace correction_test {
namespace {

namespace sim = Korvane::Sim;
using sim::VgaErrorMaps;
using sim::VgaErrorSwitches;

constexpr int kW = 640;
constexpr int kH = 480;
constexpr size_t kPixels = static_cast<size_t>(kW) * kH;
// Wrap distance of each frequency slot: the constant divided by the slot's modulation frequency in
// MHz, about 1250 for slot 0 (120 MHz) and about 7500 for slot 1 (20 MHz). wrapped, unwrapped and
// the rounding bound all index it by slot.
const double kRange[2] = {150000.0071246177 / 120.0, 150000.0071246177 / 20.0};

// Every test builds its module from this one scene and temperature setup, so frames with and
// without an error differ only by the switched error. Noise is off, so two renders of one
// configuration can be compared sample for sample.
sim::VgaSensorConfig moduleConfig(const VgaErrorSwitches& on) {
    sim::VgaSensorConfig c;
    c.noise = false;
    c.footprintSamples = 1;
    // A tilted wall: depth changes smoothly over the whole image.
    c.scene.add(sim::Plane{sim::normalized({0.15, 0.1, 1.0}), 1.6, 0.5});
    c.sensorTemperature = {28.0, 50.0, 5.0};
    c.driverTemperature = {30.0, 62.0, 3.0};
    c.errors.on = on;
    return c;
}

// Folds a depth difference into the interval from -range/2 to range/2, so a pixel that wrapped in
// one frame but not the other counts as a small error. For range 1250, e = 1200 gives -50 and e =
// -700 gives 550.
double wrapped(double e, double range) {
    e = std::fmod(e, range);
    if (e > range / 2) e -= range;
    if (e < -range / 2) e += range;
    return e;
}

// One rendered frame, decoded.
struct Decoded {
    // Must stay declared before raw, because raw's size comes from sensor.layout() in the
    // initialiser list, which runs in declaration order.
    sim::VgaSensor sensor;
    std::vector<uint16_t> raw;
    // Index 0 and 1 are the frequency slots; each vector holds one value per pixel in row-major
    // order, index v * kW + u.
    std::vector<double> mm[2];
    std::vector<double> amplitude[2];

    explicit Decoded(const sim::VgaSensorConfig& c, uint64_t frame = 0) : sensor(c), raw(sensor.layout().samplesPerFrame()) {
        sensor.render(frame, raw.data());
        // Slot 0 decodes the sub-images starting at 0 with 120 MHz, and slot 1 those starting at 5
        // with 20 MHz. Sub-images 4 and 9 are the gray images, which the other checks compare
        // separately.
        for (int f = 0; f < 2; ++f) view().depth(5 * f, f == 0 ? 120.0 : 20.0, mm[f], amplitude[f]);
    }
    vga_reference::RawFrame view() const { return {raw.data(), kW, kH}; }
    const uint16_t* image(int k) const { return view().image(k); }
    // Distance from both frequencies.
    double unwrapped(size_t i) const { return vga_reference::unwrap(mm[0][i], kRange[0], mm[1][i]); }
    // The error of whole-code samples, in mm, at frequency f.
    double quantisation(int f, size_t i) const {
        // Rounding a sample moves the phase by about sqrt(2)/(2 A) radians, scaled to distance by
        // range / 2π, plus 1e-3 so the bound is never zero. For example, amplitude 1000 at slot 0
        // gives 7.07e-4 / 6.283 * 1250 + 0.001 ≈ 0.142.
        return std::sqrt(2.0) / (2 * amplitude[f][i]) / (2 * M_PI) * kRange[f] + 1e-3;
    }
};

const VgaErrorMaps& maps() {
    // Built once on first use and shared by every test. LoadedBlob changes the switches only on
    // its own copy, so this shared copy is never modified.
    static const VgaErrorMaps m = sim::buildVgaErrorMaps(sim::VgaErrorModel{});
    return m;
}

const Decoded& ideal() {
    // The all-off module, rendered and decoded once. Every comparison measures against this frame,
    // so it differs from the tested modules only by their switches.
    static const Decoded d(moduleConfig(VgaErrorSwitches{}));
    return d;
}

// Depth differences at every pixel are the expected error (mm) within the rounding of
// both frames' samples; over the image that rounding averages out.
void expectDepthError(const Decoded& with, const std::function<double(int f, int u, int v)>& expected) {
    for (int f = 0; f < 2; ++f) {
        double residualSum = 0;
        size_t n = 0;
        // Every third pixel in both directions, 214 × 160 = 34,240 pixels per slot, keeps the loop
        // short while still covering the whole image.
        for (int v = 0; v < kH; v += 3) {
            for (int u = 0; u < kW; u += 3) {
                const size_t i = static_cast<size_t>(v) * kW + u;
                const double e = wrapped(with.mm[f][i] - ideal().mm[f][i], kRange[f]);
                // Each pixel may be off by the rounding bound of both frames, since both were
                // decoded from rounded samples.
                ASSERT_NEAR(e, expected(f, u, v), with.quantisation(f, i) + ideal().quantisation(f, i))
                    << "frequency slot " << f << " pixel " << u << ", " << v;
                residualSum += e - expected(f, u, v);
                ++n;
            }
        }
        // The mean-residual bound is 0.01 for slot 0 and 0.06 for slot 1, growing with the
        // six-times-longer wrap distance of the 20 MHz slot.
        EXPECT_NEAR(residualSum / n, 0.0, 0.01 * (1 + 5 * f)) << "mean residual, frequency slot " << f;
    }
}

void expectSamplesEqual(const Decoded& with, std::initializer_list<int> subImages) {
    for (int k : subImages) {
        // Compares whole sub-images word for word; used for the images an error must leave
        // untouched.
        ASSERT_TRUE(std::equal(with.image(k), with.image(k) + kPixels, ideal().image(k))) << "sub-image " << k;
    }
}

// The blob of a configuration, loaded through zetcorrInit as the dual-frequency module.
struct LoadedBlob {
    // f must stay declared before handle: handle is built from &f.p, and members are destroyed in
    // reverse order, so f outlives it.
    FixedParas f{CORR_USECASE_ID_DF_GRAY_BG, 4, kW, kH};
    std::unique_ptr<Handle> handle;
    cal::CalibrationDescription description;

    LoadedBlob(const VgaErrorSwitches& on, cal::BlobVersion version) {
        const sim::VgaSensorConfig config = moduleConfig(on);
        // A copy, so setting the switches here never changes the shared maps(). Only the errors
        // this case turns on end up in the description.
        VgaErrorMaps m = maps();
        m.model.on = on;
        description = cal::describeVgaCalibration(config, m, version);
        const cal::CalibrationBlob blob = cal::writeCalibrationBlob(description);
        EXPECT_TRUE(blob.ok()) << blob.error;
        // Slots 0 and 1 get the same frequencies Decoded used; slots 2 and 3 are set to zero.
        f.frm.fModFreqMHZ[0] = 120.0f;
        f.frm.fModFreqMHZ[1] = 20.0f;
        f.frm.fModFreqMHZ[2] = f.frm.fModFreqMHZ[3] = 0.0f;
        // The blob must be in f before handle is made from &f.p on the next line.
        f.setBlob(blob.bytes);
        handle = std::make_unique<Handle>(&f.p);
    }
    GLB_BUFFERS& g() const { return handle->glb(); }
};

void expectLoaded(const CaliLoadState& st, bool loaded, const char* what) {
    EXPECT_EQ(st.bCaliParaLoadSucc, loaded ? 1 : 0) << what << " flag 0x" << std::hex << st.uiCaliParaLoadSuccFlag;
}

// Exactly the records of the switched-on errors load (the lens record always does).
void expectOnlyRecordsOf(const LoadedBlob& b, const VgaErrorSwitches& on, bool v3) {
    ASSERT_NE(b.handle->h, nullptr);
    // The handle-level load flag must be set whatever switches are on.
    EXPECT_EQ(b.handle->fix().bLoadCaliParasSuccFlag, 1);
    const GLB_BUFFERS& g = b.g();
    expectLoaded(g.pGlbBuffer_BP->pstGlbVars->stCaliLoad, on.badPixels, "BP");
    // Mask and lens-shading records are expected unloaded for V3 even when switched on, matching
    // the V3 early returns in maskRecords and shadingRecords.
    expectLoaded(g.pGlbBuffer_MASK->pstGlbVars->stCaliLoad, on.mask && !v3, "MASK");
    expectLoaded(g.pGlbBuffer_FPN->pstGlbVars->stCaliLoad, on.grayFixedPattern, "FPN");
    expectLoaded(g.pGlbBuffer_LEN->pstGlbVars->stCaliLoad, true, "LEN");
    expectLoaded(g.pGlbBuffer_LUMA->pstGlbVars->stCaliLoad, on.lensShading && !v3, "LUMA");
    // The per-frequency records are checked for the two slots used here, 0 and 1.
    for (int i = 0; i < 2; ++i) {
        expectLoaded(g.pGlbBuffer_T->pstGlbVars->stCaliLoad[i], on.temperatureDrift, "T");
        expectLoaded(g.pGlbBuffer_OFS->pstGlbVars->stCaliLoad[i], on.offsets, "OFS");
        // FPPN also loads for the offsets switch, because the offsets reach depth through an FPPN
        // record with a zero surface (see offsetRecords).
        expectLoaded(g.pGlbBuffer_FPPN->pstGlbVars->stCaliLoad[i], on.fixedPatternPhaseNoise || on.offsets, "FPPN");
        expectLoaded(g.pGlbBuffer_WIG->pstGlbVars->stCaliLoad[i], on.wiggling, "WIG");
    }
}

template <class T, size_t N>
std::vector<T> asVector(const T (&a)[N], size_t n = N) {
    // Copies the first n elements so a fixed-size array can be compared with a vector by
    // EXPECT_EQ. n lets a record's fill count trim unused tail elements.
    return std::vector<T>(a, a + n);
}

// One row per error switch: set turns on just that switch, frames checks the decoded image against
// ideal(), and records checks the loaded calibration record. name becomes the test-name suffix.
struct SwitchCase {
    const char* name;
    void (*set)(VgaErrorSwitches&);
    void (*frames)(const Decoded&);
    void (*records)(const LoadedBlob&, bool v3);
};

void fppnFrames(const Decoded& d) {
    expectDepthError(d, [](int f, int u, int v) { return maps().fppnMm(f, u, v); });
    // FPPN is a depth error, so the gray images must stay bit-identical.
    expectSamplesEqual(d, {4, 9});
}
void fppnRecords(const LoadedBlob& b, bool v3) {
    for (int i = 0; i < 2; ++i) {
        const FPPN_CALI_PARAS& p = *b.g().pGlbBuffer_FPPN->pstCaliParas[i];
        EXPECT_EQ(p.ucCaliFileType, 3);
        EXPECT_EQ(p.ucFitMode, 2);
        EXPECT_EQ(asVector(p.fFPPNFitParas, 6), asVector(maps().fppnSurface[i]));
        EXPECT_EQ(p.fErrPrecisionMM, maps().model.errPrecisionMm);
        EXPECT_EQ(p.ucIntZoomMultiple, 1);
        EXPECT_EQ(p.eFPPNErrImgType, FPPN_CALI_ERR_IMG_TYPE_CHAR);
        ASSERT_NE(p.pFPPNErrImgMM, nullptr);
        // Every seventh pixel of the error image, read back through its stored element type, must
        // equal the injected residual exactly.
        for (size_t k = 0; k < kPixels; k += 7) {
            ASSERT_EQ(FPPN_ErrImgValue(p.pFPPNErrImgMM, p.eFPPNErrImgType, k), maps().fppnResidual[k]) << k;
        }
    }
    (void)v3;
}

void wigglingFrames(const Decoded& d) {
    // The library subtracts the curve at the measured distance.
    expectDepthError(d, [&d](int f, int u, int v) {
        const double measured = d.mm[f][static_cast<size_t>(v) * kW + u];
        return maps().wigglingLsb(f, measured) * kRange[f] / 30000.0;
    });
}
void wigglingRecords(const LoadedBlob& b, bool) {
    for (int i = 0; i < 2; ++i) {
        const WIG_CALI_PARAS& w = *b.g().pGlbBuffer_WIG->pstCaliParas[i];
        EXPECT_EQ(w.ucCaliFileType, 2);
        EXPECT_EQ(w.ucFitMode, 2);
        EXPECT_EQ(asVector(w.fWigFitParas, w.ucFitParasLen), asVector(maps().wiggling[i]));
    }
}

void temperatureFrames(const Decoded& d) {
    const vga_reference::RawFrame raw = d.view();
    double drift[2];
    // Each slot's drift comes from the temperatures recorded in the embedded data of its first
    // sub-image, 0 or 5.
    for (int f = 0; f < 2; ++f) drift[f] = maps().temperatureMm(f, raw.sensorCelsius(5 * f), raw.driverCelsius(5 * f));
    // Without a sizeable drift the comparison below would pass with no correction at all.
    EXPECT_GT(std::fabs(drift[1]), 5.0) << "the frame is taken away from the calibration temperatures";
    // The drift is the same at every pixel of a slot.
    expectDepthError(d, [&drift](int f, int, int) { return drift[f]; });
}
void temperatureRecords(const LoadedBlob& b, bool) {
    for (int i = 0; i < 2; ++i) {
        const T_CALI_PARAS& t = *b.g().pGlbBuffer_T->pstCaliParas[i];
        EXPECT_EQ(t.eTSensorType, T_SENSOR_ZEF4471);
        EXPECT_EQ(t.eTDriverType, T_DRIVER_GUANGZI3021);
        EXPECT_EQ(t.fTSensor, 40.0f);
        EXPECT_EQ(t.fTDriver, 45.0f);
        EXPECT_EQ(t.ucFitMode, 1);
        EXPECT_EQ(asVector(t.fTempFitParas, 3), asVector(maps().temperature[i]));
        EXPECT_EQ(t.fErrPrecisionMM, maps().model.errPrecisionMm);
    }
}

void offsetFrames(const Decoded& d) {
    // The injected offset varies only with the column u.
    expectDepthError(d, [](int f, int u, int) { return maps().offsetMm(f, u); });
}
void offsetRecords(const LoadedBlob& b, bool) {
    for (int i = 0; i < 2; ++i) {
        const OFS_CALI_PARAS& o = *b.g().pGlbBuffer_OFS->pstCaliParas[i];
        EXPECT_EQ(o.fOffsetGlobalMM, maps().globalOffsetMm[i]);
        EXPECT_EQ(asVector(o.fOffsetBlocksMM, o.ucBlockOffsetLen), asVector(maps().blockOffsetMm[i]));
        // The offsets reach the depth through the FPPN image: a zero surface carries them.
        const FPPN_CALI_PARAS& p = *b.g().pGlbBuffer_FPPN->pstCaliParas[i];
        EXPECT_EQ(p.ucCaliFileType, 2);
        // All ten surface coefficients are zero, so only the error image carries the offsets.
        EXPECT_EQ(asVector(p.fFPPNFitParas), std::vector<float>(10, 0.0f));
    }
}

// Each raw pixel sees the ray of the ideal pixel the lens moved it from.
void lensFrames(const Decoded& d) {
    const sim::Intrinsics in = sim::defaultVgaIntrinsics();
    double largest = 0;
    for (int v = 0; v < kH; v += 5) {
        for (int u = 0; u < kW; u += 5) {
            // Normalise pixel (u, v) with the intrinsics, undistort, and map back to pixels: (x,
            // y) is where this raw pixel's ray lands on the ideal image.
            const sim::NormalisedPoint n =
                sim::undistort(maps().model.distortion, {(u - in.cx) / in.fx, (v - in.cy) / in.fy});
            const double x = n.x * in.fx + in.cx;
            const double y = n.y * in.fy + in.cy;
            const int x0 = static_cast<int>(std::floor(x));
            const int y0 = static_cast<int>(std::floor(y));
            // Skips pixels whose 2 × 2 neighbourhood around (x, y) leaves the image; near the
            // corners, distortion can push the point outside.
            if (x0 < 0 || y0 < 0 || x0 + 1 >= kW || y0 + 1 >= kH) continue;
            const double fx = x - x0, fy = y - y0;
            auto at = [](int xx, int yy) { return ideal().unwrapped(static_cast<size_t>(yy) * kW + xx); };
            // Bilinear interpolation of the ideal unwrapped distance. For example, fx = 0.25 and
            // fy = 0 weigh (x0, y0) by 0.75 and (x0 + 1, y0) by 0.25.
            const double expected = (1 - fx) * (1 - fy) * at(x0, y0) + fx * (1 - fy) * at(x0 + 1, y0) +
                                    (1 - fx) * fy * at(x0, y0 + 1) + fx * fy * at(x0 + 1, y0 + 1);
            const size_t i = static_cast<size_t>(v) * kW + u;
            // The tolerance is twice the slot-0 rounding bound plus a fixed 0.3 for interpolating
            // the ideal image.
            ASSERT_NEAR(d.unwrapped(i), expected, 2 * d.quantisation(0, i) + 0.3) << u << ", " << v;
            largest = std::max(largest, std::fabs(d.unwrapped(i) - ideal().unwrapped(i)));
        }
    }
    // Somewhere the distance must change by more than 10, or the check above would hold even
    // without distortion.
    EXPECT_GT(largest, 10.0) << "distortion moves the image by many pixels at the corners";
}
void lensRecords(const LoadedBlob& b, bool) {
    const LEN_CALI_PARAS& l = *b.g().pGlbBuffer_LEN->pstCaliParas;
    const sim::Intrinsics in = sim::defaultVgaIntrinsics();
    const sim::LensDistortion& k = maps().model.distortion;
    // Stored order is fx, fy, cx, cy, k1, k2, p1, p2, k3, with the principal point shifted by one.
    const std::vector<float> stored = {static_cast<float>(in.fx), static_cast<float>(in.fy),
                                       static_cast<float>(in.cx + 1), static_cast<float>(in.cy + 1),
                                       static_cast<float>(k.k1), static_cast<float>(k.k2),
                                       static_cast<float>(k.p1), static_cast<float>(k.p2), static_cast<float>(k.k3)};
    EXPECT_EQ(asVector(l.fLenParasOut), stored) << "principal point stored 1-based";
    // fLenParas holds the principal point in 0-based form again, within float rounding.
    EXPECT_NEAR(l.fLenParas[2], in.cx, 1e-4);
    EXPECT_NEAR(l.fLenParas[3], in.cy, 1e-4);
    EXPECT_EQ(l.fZoomCoef, 1.0f);
}

void badPixelFrames(const Decoded& d) {
    size_t phases = 0, grays = 0;
    for (int v = 0; v < kH; ++v) {
        for (int u = 0; u < kW; ++u) {
            const size_t i = static_cast<size_t>(v) * kW + u;
            const uint8_t cls = maps().badClass[i];
            bool phaseDiffers = false, grayDiffers = false;
            // Sub-images 0–3 and 5–8 are the phase images; 4 and 9 are the gray images.
            for (int k : {0, 1, 2, 3, 5, 6, 7, 8}) phaseDiffers |= d.image(k)[i] != ideal().image(k)[i];
            for (int k : {4, 9}) grayDiffers |= d.image(k)[i] != ideal().image(k)[i];
            // Bit 0 of the class marks a bad phase pixel and bit 1 a bad gray pixel. A pixel must
            // differ exactly where its bit is set and nowhere else.
            ASSERT_EQ(phaseDiffers, (cls & 1) != 0) << u << ", " << v;
            ASSERT_EQ(grayDiffers, (cls & 2) != 0) << u << ", " << v;
            phases += phaseDiffers;
            grays += grayDiffers;
        }
    }
    // The counts must exceed 2 * 640 + 480 = 1760 phase pixels and 640 + 2 * 480 = 1600 gray
    // pixels.
    EXPECT_GT(phases, 2 * kW + kH);
    EXPECT_GT(grays, kW + 2 * kH);
}
void badPixelRecords(const LoadedBlob& b, bool) {
    const BP_CALI_PARAS& bp = *b.g().pGlbBuffer_BP->pstCaliParas;
    size_t points = 0, rows = 0, cols = 0;
    for (const VgaErrorMaps::BadEntry& e : maps().badEntries) {
        // a ≥ 0 is a single point (x = a, y = b), a == -2 is a whole row b, and any other negative
        // a is a whole column b. The record's lists must follow the same order.
        if (e.a >= 0) {
            ASSERT_LT(points, bp.pcoor2sBPList.size());
            EXPECT_EQ(bp.pcoor2sBPList[points].sX, e.a);
            EXPECT_EQ(bp.pcoor2sBPList[points++].sY, e.b);
        } else if (e.a == -2) {
            EXPECT_EQ(bp.psBPRowsList.at(rows++), e.b);
        } else {
            EXPECT_EQ(bp.psBPColsList.at(cols++), e.b);
        }
    }
    // The record holds 200 points, 2 rows and 2 columns.
    EXPECT_EQ(bp.uiValidBPCnt, 200u);
    EXPECT_EQ(bp.uiValidBPRowsCnt, 2u);
    EXPECT_EQ(bp.uiValidBPColsCnt, 2u);
}

void grayPatternFrames(const Decoded& d) {
    for (size_t i = 0; i < kPixels; i += 11) {
        // The gray offset depends on the column only. The stored column value is centred on 2048,
        // so 2048 means no offset and 2060 adds 12.
        const int dark = maps().grayColumns[i % kW] - 2048;
        ASSERT_NEAR(d.image(4)[i] - ideal().image(4)[i], dark, 1) << i;
        ASSERT_NEAR(d.image(9)[i] - ideal().image(9)[i], dark, 1) << i;
    }
    expectSamplesEqual(d, {0, 1, 2, 3, 5, 6, 7, 8});
}
void grayPatternRecords(const LoadedBlob& b, bool) {
    const FPN_CALI_PARAS& p = *b.g().pGlbBuffer_FPN->pstCaliParas;
    EXPECT_EQ(p.ucCaliFileType, 1);
    EXPECT_EQ(p.psCaliFPNErr, maps().grayColumns);
}

void shadingFrames(const Decoded& d) {
    for (size_t i = 0; i < kPixels; i += 11) {
        const double gain = maps().shadingGain[i];
        for (int k : {4, 9}) {
            // Gray values are centred on 2048. Multiplying the shaded excess by the gain restores
            // the ideal value, within a rounding error that the gain itself scales, hence 0.5 *
            // gain + 0.5.
            ASSERT_NEAR((d.image(k)[i] - 2048.0) * gain, ideal().image(k)[i] - 2048.0, 0.5 * gain + 0.5) << i;
        }
    }
    const size_t corner = 5 * kW + 5;
    // At pixel (5, 5) near the corner the gain must exceed 1.3, so the check above is not trivial.
    EXPECT_GT(maps().shadingGain[corner], 1.3);
    expectSamplesEqual(d, {0, 1, 2, 3, 5, 6, 7, 8});
}
void shadingRecords(const LoadedBlob& b, bool v3) {
    if (v3) return;  // V3 has no lens-shading record
    const LUMA_CALI_PARAS& l = *b.g().pGlbBuffer_LUMA->pstCaliParas;
    EXPECT_EQ(l.ucBlockXpixel, 40);
    EXPECT_EQ(l.ucBlockYpixel, 40);
    EXPECT_EQ(l.fLumaFitParas, maps().shadingBlocks);
}

void maskFrames(const Decoded& d) {
    size_t outside = 0;
    for (size_t i = 0; i < kPixels; ++i) {
        // Inside the image circle every sub-image matches ideal exactly; outside it every
        // sub-image reads 2048.
        if (maps().inside[i]) {
            for (int k = 0; k < 10; ++k) ASSERT_EQ(d.image(k)[i], ideal().image(k)[i]) << i;
        } else {
            for (int k = 0; k < 10; ++k) ASSERT_EQ(d.image(k)[i], 2048) << "no light outside the image circle";
            ++outside;
        }
    }
    // More than 1000 pixels must fall outside, so the mask really removes something.
    EXPECT_GT(outside, 1000u);
}
void maskRecords(const LoadedBlob& b, bool v3) {
    if (v3) return;  // V3 has no mask record
    const MASK_CALI_PARAS& m = *b.g().pGlbBuffer_MASK->pstCaliParas;
    EXPECT_EQ(m.eMaskCaliFileType, MASK_CALI_FILE_TYPE_ROWS);
    EXPECT_EQ(m.pusMaskValidCoorXMinList, maps().maskXMin);
    EXPECT_EQ(m.pusMaskValidCoorXMaxList, maps().maskXMax);
}

// Each name must be unique, because it becomes the generated test's name.
const SwitchCase kSwitches[] = {
    {"FixedPatternPhaseNoise", [](VgaErrorSwitches& s) { s.fixedPatternPhaseNoise = true; }, fppnFrames, fppnRecords},
    {"Wiggling", [](VgaErrorSwitches& s) { s.wiggling = true; }, wigglingFrames, wigglingRecords},
    {"TemperatureDrift", [](VgaErrorSwitches& s) { s.temperatureDrift = true; }, temperatureFrames, temperatureRecords},
    {"Offsets", [](VgaErrorSwitches& s) { s.offsets = true; }, offsetFrames, offsetRecords},
    {"LensDistortion", [](VgaErrorSwitches& s) { s.lensDistortion = true; }, lensFrames, lensRecords},
    {"BadPixels", [](VgaErrorSwitches& s) { s.badPixels = true; }, badPixelFrames, badPixelRecords},
    {"GrayFixedPattern", [](VgaErrorSwitches& s) { s.grayFixedPattern = true; }, grayPatternFrames, grayPatternRecords},
    {"LensShading", [](VgaErrorSwitches& s) { s.lensShading = true; }, shadingFrames, shadingRecords},
    {"Mask", [](VgaErrorSwitches& s) { s.mask = true; }, maskFrames, maskRecords},
};

class InjectedError : public testing::TestWithParam<SwitchCase> {};

TEST_P(InjectedError, FramesDifferFromIdealByTheCalibratedError) {
    VgaErrorSwitches on;
    // Starts from all switches off and turns on exactly one.
    GetParam().set(on);
    const Decoded with(moduleConfig(on));
    GetParam().frames(with);
}

TEST_P(InjectedError, BlobLoadsWithThatRecordHoldingTheInjectedValues) {
    VgaErrorSwitches on;
    GetParam().set(on);
    // Both blob versions are written and loaded for every switch; SCOPED_TRACE tags each failure
    // with its version.
    for (const cal::BlobVersion version : {cal::BlobVersion::V3_1, cal::BlobVersion::V3}) {
        const bool v3 = version == cal::BlobVersion::V3;
        SCOPED_TRACE(v3 ? "V3" : "V3.1");
        const LoadedBlob blob(on, version);
        expectOnlyRecordsOf(blob, on, v3);
        GetParam().records(blob, v3);
    }
}

INSTANTIATE_TEST_SUITE_P(EachSwitch, InjectedError, testing::ValuesIn(kSwitches),
                         [](const testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

// With every switch off the module is ideal: its blob holds the lens record alone, and
// the frames are the ideal ones.
TEST(SimulatedModuleCalibration, AllSwitchesOffGivesIdealFramesAndALensOnlyBlob) {
    const LoadedBlob blob(VgaErrorSwitches{}, cal::BlobVersion::V3_1);
    expectOnlyRecordsOf(blob, VgaErrorSwitches{}, false);
    const LEN_CALI_PARAS& l = *blob.g().pGlbBuffer_LEN->pstCaliParas;
    // Index 4 of the stored lens record is k1, which is zero when distortion is off.
    EXPECT_EQ(asVector(l.fLenParasOut, 9)[4], 0.0f);
    const Decoded again(moduleConfig(VgaErrorSwitches{}));
    // Rendering the same all-off configuration again must give the same raw words as ideal().
    EXPECT_EQ(again.raw, ideal().raw);
}

}  // namespace
}  // namespace correction_test

namespace correction_test {
namespace {

// IEEE 802.3 CRC-32, bit by bit.
uint32_t referenceCrc32(const uint8_t* data, size_t size) {
    // Reflected CRC-32: start at all ones, shift right, xor the reversed polynomial whenever a set
    // low bit falls out, and invert at the end.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, which selects
        // the polynomial without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
    // Little-endian read. The top byte is cast first because a uint8_t promotes to int, and
    // shifting it by 24 into the sign bit would be undefined.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(SimulatedModuleCalibration, FilesHoldTheBlobAndTheEepromImageItsHeaderAndChecksum) {
    sim::VgaErrorModel model;
    // With all errors on the blob is at its largest, and it must still fit in 320000 bytes.
    model.on = VgaErrorSwitches::all();
    const sim::VgaSensorConfig config = moduleConfig(model.on);
    const cal::CalibrationBlob blob =
        cal::writeCalibrationBlob(cal::describeVgaCalibration(config, sim::buildVgaErrorMaps(model), cal::BlobVersion::V3_1));
    ASSERT_TRUE(blob.ok()) << blob.error;
    EXPECT_LE(blob.bytes.size(), 320000u) << "fits the library's buffer for EEPROM and file blobs";

    ScratchDir dir;
    // An empty string means success. The blob goes to two file names and the EEPROM image to a
    // third.
    ASSERT_EQ(cal::writeVgaCalibrationFiles(".", blob.bytes, sim::VgaFrequencyMode::Dual), "");
    const std::string asBlob(blob.bytes.begin(), blob.bytes.end());
    EXPECT_EQ(readFile("cali.bin"), asBlob);
    EXPECT_EQ(readFile("Cali_ZEF4471_KORVANE_SIM.bin"), asBlob);
    const std::string e2p = readFile("eeprom_zef4471.bin");
    const std::vector<uint8_t> image(e2p.begin(), e2p.end());
    // The EEPROM image is an 80-byte header followed by the blob.
    ASSERT_EQ(image.size(), 80 + blob.bytes.size());
    EXPECT_EQ(std::string(e2p, 16, 6), "ZEF447") << "chip name the library checks";
    // Header fields: blob start as a little-endian 16-bit value at byte 36, blob length at 38,
    // CRC-32 of the blob at 32, work mode at 42 and sequence at 43.
    const uint16_t start = image[36] | (image[37] << 8);
    const uint32_t length = u32At(image, 38);
    EXPECT_EQ(start, 80);
    EXPECT_EQ(length, blob.bytes.size());
    EXPECT_EQ(u32At(image, 32), referenceCrc32(image.data() + start, length));
    EXPECT_EQ(image[42], 1) << "work mode: dual frequency";
    EXPECT_EQ(image[43], 11) << "four phases, gray, four phases, background";
    EXPECT_EQ(std::string(e2p, 80), asBlob);
}

}  // namespace
}  // namespace correction_test
