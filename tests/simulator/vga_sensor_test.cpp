// The simulated 640 x 480 module's raw frames, decoded by the independent reference
// decoder: the embedded data gives back what the simulator set, and the four-phase depth
// equals the ground truth within the injected noise, for both frequency modes and both
// windows.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vga_reference_decoder.h"
#include "vga_sensor.h"

namespace {

using namespace Korvane::Sim;

// The wrap-around distances in mm used as the range in wrappedError: the constant over 120 gives
// about 1250 mm, over 20 about 7500 mm.
constexpr double kRange120 = 150000.0071246177 / 120.0;
constexpr double kRange20 = 150000.0071246177 / 20.0;

// A wall, a sphere and a box; `far` puts the wall beyond the 120 MHz range.
Scene testScene(bool far) {
    Scene scene;
    // With `far`, the wall lies past the 120 MHz wrap, so that frequency alone reads it folded
    // back; without it, every surface stays inside the 120 MHz range.
    scene.add(Plane{{0, 0, 1}, far ? 3.1 : 1.15, 0.6});
    scene.add(Sphere{{-0.2, 0.05, 0.8}, 0.15, 0.4});
    scene.add(Box{{0.1, -0.1, 0.6}, {0.3, 0.15, 0.9}, 0.35});
    return scene;
}

VgaSensorConfig testConfig(VgaFrequencyMode mode, VgaWindow window, bool noise) {
    VgaSensorConfig c;
    c.mode = mode;
    c.window = window;
    // Only the dual mode gets the far wall, so single-frequency frames never wrap, and dual frames
    // make the unwrap against the 20 MHz phase matter.
    c.scene = testScene(mode == VgaFrequencyMode::Dual);
    c.noise = noise;
    c.footprintSamples = 1;
    c.sensorTemperature = {28.0, 50.0, 5.0};  // warms up within seconds
    c.driverTemperature = {30.0, 62.0, 3.0};
    return c;
}

std::vector<uint16_t> renderFrame(const VgaSensor& sensor, uint64_t frame) {
    // Prefilled with 0xFFFF, which is outside the 12-bit range, so any sample render leaves
    // unwritten fails the 12-bit check in the embedded-data test.
    std::vector<uint16_t> samples(sensor.layout().samplesPerFrame(), 0xFFFF);
    sensor.render(frame, samples.data());
    return samples;
}

// std::fmod keeps the sign of the difference, so e starts in (-range, range) and is folded into
// [-range/2, range/2]. Example: range 1250, measured 10, truth 1240 gives fmod(-1230, 1250) =
// -1230, plus 1250 = 20.
double wrappedError(double measured, double truth, double range) {
    double e = std::fmod(measured - truth, range);
    if (e > range / 2) e -= range;
    if (e < -range / 2) e += range;
    return e;
}

struct ModeCase {
    const char* name;
    VgaFrequencyMode mode;
    VgaWindow window;
};

class VgaFrameDecode : public testing::TestWithParam<ModeCase> {};

TEST_P(VgaFrameDecode, EmbeddedDataAndGeometryDecodeAsSet) {
    const ModeCase c = GetParam();
    const VgaSensor sensor(testConfig(c.mode, c.window, true));
    const VgaFrameLayout& layout = sensor.layout();
    const auto samples = renderFrame(sensor, 77);
    // Each sub-image has one line more than the window, its embedded line, so a full 640 x 480
    // window takes 640 x 481 samples per sub-image.
    ASSERT_EQ(samples.size(), static_cast<size_t>(c.window.width) * (c.window.height + 1) * layout.subImages());
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](uint16_t s) { return s < 4096; }))
        << "12-bit samples only";

    const vga_reference::RawFrame raw(samples.data(), c.window.width, c.window.height);
    // Indexed by the sub-image's frequency slot: slot 0 is 120 MHz, slot 1 is 20 MHz.
    const double frequencies[2] = {120.0, 20.0};
    for (int k = 0; k < layout.subImages(); ++k) {
        SCOPED_TRACE("sub-image " + std::to_string(k));
        const vga_reference::Embedded e = raw.embedded(k);
        const VgaSubImage sub = VgaFrameLayout::subImage(k);
        EXPECT_EQ(e.maxFrequencyMHz, 960);
        EXPECT_DOUBLE_EQ(e.frequencyMHz, frequencies[sub.frequency]);
        EXPECT_EQ(e.integrationUs, 1000);
        EXPECT_EQ(e.frameId, 77);
        EXPECT_EQ(e.frameMode, static_cast<int>(sub.kind));
        EXPECT_EQ(e.xStart, c.window.startX);
        EXPECT_EQ(e.yStart, c.window.startY);
        EXPECT_EQ(e.xStep, c.window.stepX);
        EXPECT_EQ(e.yStep, c.window.stepY);
        EXPECT_EQ(e.mirror, 0);
        EXPECT_EQ(e.phaseMode, 4) << "pixel phase mode off";
        const VgaSubImageStatus s = sensor.status(77, k);
        // Decoding inverts code = round((T + 40) * 16), so rounding leaves at most half a code,
        // 0.5/16 degrees.
        EXPECT_NEAR(e.sensorCode / 16.0 - 40.0, s.sensorC, 0.5 / 16) << "code = round((T + 40) * 16)";
        // The driver temperature is allowed half of a 0.1852 step plus a tiny slack for float
        // error.
        EXPECT_NEAR(e.driverC, s.driverC, 0.1852 / 2 + 1e-9);
        const uint16_t* line = raw.embeddedLine(k);
        // The embedded line's first 116 values each fit in 8 bits; the rest of the line must be
        // zero.
        EXPECT_TRUE(std::all_of(line + 116, line + c.window.width, [](uint16_t v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(line, line + 116, [](uint16_t v) { return v < 256; }));
    }
}

// Pixels whose samples stay inside the ADC's range (nearer, brighter ones clip, as on the
// real sensor, and their depth is not expected to be right).
constexpr double kUnclippedAmplitude = 1900.0;

// Noise-free frames decode to the ground truth up to the rounding of the samples to
// whole codes: each difference is off by at most one code.
TEST_P(VgaFrameDecode, NoiseFreeDepthEqualsGroundTruth) {
    const ModeCase c = GetParam();
    const VgaSensor sensor(testConfig(c.mode, c.window, false));
    const auto samples = renderFrame(sensor, 3);
    const vga_reference::RawFrame raw(samples.data(), c.window.width, c.window.height);
    const VgaGroundTruth& truth = sensor.groundTruth();
    const int frequencies = sensor.layout().frequencies();
    const size_t pixels = sensor.layout().pixels();

    std::vector<double> mm[2], amplitude[2];
    // Each frequency's depth is decoded from its own four phase images, starting at firstPhase(f).
    for (int f = 0; f < frequencies; ++f) raw.depth(VgaFrameLayout::firstPhase(f), f == 0 ? 120.0 : 20.0, mm[f], amplitude[f]);
    size_t checked = 0;
    for (size_t i = 0; i < pixels; ++i) {
        // Pixels are skipped if they have no surface (distance <= 0), a footprint mixing surfaces,
        // or first-slot amplitude above the clipping limit.
        if (truth.distanceMm[i] <= 0 || truth.mixed[i] || truth.amplitude[i] > kUnclippedAmplitude) continue;
        double bound120 = 0;
        for (int f = 0; f < frequencies; ++f) {
            const double a = truth.amplitude[f * pixels + i];
            const double range = f == 0 ? kRange120 : kRange20;
            // A rounding error of up to one code in each difference is converted from radians to
            // mm through range / (2 pi). Example: a = 500 and range 1250 give sqrt(2)/1000 =
            // 0.00141 rad, about 0.28 mm, plus 1e-3.
            const double bound = std::sqrt(2.0) / (2 * a) / (2 * M_PI) * range + 1e-3;
            ASSERT_LT(std::fabs(wrappedError(mm[f][i], truth.distanceMm[i], range)), bound) << "pixel " << i << " f " << f;
            if (f == 0) bound120 = bound;
            ASSERT_NEAR(amplitude[f][i], a, 1.0) << "pixel " << i;
        }
        if (frequencies == 2) {
            // Unwrapping with the 20 MHz distance must choose the right 120 MHz period, so the
            // result has to land within the fine frequency's bound.
            ASSERT_NEAR(vga_reference::unwrap(mm[0][i], kRange120, mm[1][i]), truth.distanceMm[i], bound120) << "pixel " << i;
        }
        // Images 4 and 9 are stored with 2048 codes added, and image 9 exists only in dual mode.
        // Half a code covers the rounding.
        ASSERT_NEAR(raw.image(4)[i] - 2048.0, truth.gray[i], 0.5 + 1e-3);
        if (frequencies == 2) {
            ASSERT_NEAR(raw.image(9)[i] - 2048.0, truth.background[i], 0.5 + 1e-3);
        }
        ++checked;
    }
    // More than 90% of the pixels must pass the filters above, so the checks cannot succeed on an
    // almost empty set.
    EXPECT_GT(checked, pixels * 9 / 10);
}

// With noise the depth error per pixel, divided by the standard deviation the pixel's
// shot and read noise give, has mean 0 and standard deviation 1.
TEST_P(VgaFrameDecode, NoisyDepthErrorMatchesInjectedNoise) {
    const ModeCase c = GetParam();
    const VgaSensorConfig config = testConfig(c.mode, c.window, true);
    const VgaSensor sensor(config);
    const auto samples = renderFrame(sensor, 5);
    const vga_reference::RawFrame raw(samples.data(), c.window.width, c.window.height);
    const VgaGroundTruth& truth = sensor.groundTruth();
    const size_t pixels = sensor.layout().pixels();
    const double perCode = config.pixel.electronsPerCode;
    const double read2 = config.pixel.readNoiseElectrons * config.pixel.readNoiseElectrons;

    for (int f = 0; f < sensor.layout().frequencies(); ++f) {
        std::vector<double> mm, amplitude;
        raw.depth(VgaFrameLayout::firstPhase(f), f == 0 ? 120.0 : 20.0, mm, amplitude);
        const double range = f == 0 ? kRange120 : kRange20;
        double sum = 0, sum2 = 0;
        size_t n = 0;
        for (size_t i = 0; i < pixels; ++i) {
            if (truth.distanceMm[i] <= 0 || truth.mixed[i] || truth.amplitude[i] > kUnclippedAmplitude) continue;
            const double a = truth.amplitude[f * pixels + i];
            // The spread of one sample in codes comes from shot noise on 2 * gray electrons plus
            // read noise, both in electrons and then divided by electrons per code.
            const double sampleSigma = std::sqrt(2 * truth.gray[i] * perCode + read2) / perCode;
            // Converts the sample spread to a phase spread of sampleSigma / (sqrt(2) a) radians,
            // then to mm in the same way as the noise-free bound.
            const double sigmaMm = sampleSigma / (std::sqrt(2.0) * a) / (2 * M_PI) * range;
            const double z = wrappedError(mm[i], truth.distanceMm[i], range) / sigmaMm;
            sum += z;
            sum2 += z * z;
            ++n;
        }
        const double mean = sum / n;
        // The population standard deviation, computed from the running sums of z and z squared.
        const double sd = std::sqrt(sum2 / n - mean * mean);
        EXPECT_NEAR(mean, 0.0, 0.02) << "frequency slot " << f;
        EXPECT_NEAR(sd, 1.0, 0.05) << "frequency slot " << f;
    }
}

// The fifth case is a 320 x 240 window starting at (160, 120) with step 1. Each case's name
// becomes the test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    ModesAndWindows, VgaFrameDecode,
    testing::Values(ModeCase{"Dual640", VgaFrequencyMode::Dual, vgaFullWindow()},
                    ModeCase{"Dual320", VgaFrequencyMode::Dual, vgaHalfWindow()},
                    ModeCase{"Single640", VgaFrequencyMode::Single, vgaFullWindow()},
                    ModeCase{"Single320", VgaFrequencyMode::Single, vgaHalfWindow()},
                    ModeCase{"Dual320Centre", VgaFrequencyMode::Dual, VgaWindow{320, 240, 160, 120, 1, 1}}),
    [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

TEST(VgaSensor, SensorAndDriverTemperaturesFollowTheWarmUpCurve) {
    VgaSensorConfig c = testConfig(VgaFrequencyMode::Dual, vgaFullWindow(), true);
    c.footprintSamples = 1;
    const VgaSensor sensor(c);
    std::vector<double> sensorC, driverC;
    // The expectations treat frame 23 as one second in and frame 230 as ten seconds in. Each curve
    // follows end - (end - start) exp(-t / tau) with the {start, end, tau} set in testConfig.
    for (uint64_t frame : {0u, 23u, 69u, 230u}) {
        const auto samples = renderFrame(sensor, frame);
        const vga_reference::RawFrame raw(samples.data(), 640, 480);
        // The sensor temperature is read from sub-image 0 and the driver temperature from
        // sub-image 5.
        sensorC.push_back(raw.sensorCelsius(0));
        driverC.push_back(raw.driverCelsius(5));
    }
    EXPECT_NEAR(sensorC.front(), 28.0, 0.1);
    EXPECT_NEAR(driverC.front(), 30.0, 0.2);
    EXPECT_NEAR(sensorC[1], 50.0 - 22.0 * std::exp(-1.0 / 5.0), 0.1) << "one second in";
    EXPECT_NEAR(sensorC.back(), 50.0 - 22.0 * std::exp(-10.0 / 5.0), 0.1) << "ten seconds in";
    EXPECT_NEAR(driverC.back(), 62.0 - 32.0 * std::exp(-10.0 / 3.0), 0.2);
    EXPECT_TRUE(std::is_sorted(sensorC.begin(), sensorC.end()));
}

TEST(VgaSensor, FramesRenderAgainIdenticallyOnAnyNumberOfThreads) {
    const VgaSensor sensor(testConfig(VgaFrequencyMode::Dual, vgaFullWindow(), true));
    const int threads = omp_get_max_threads();
    // At least two threads are used for the second render even on a one-core machine. The caller's
    // count is restored afterwards so later tests are not affected.
    omp_set_num_threads(1);
    const auto one = renderFrame(sensor, 9);
    omp_set_num_threads(std::max(2, threads));
    const auto many = renderFrame(sensor, 9);
    omp_set_num_threads(threads);
    EXPECT_EQ(one, many);
    // Rendering the same frame twice gives the same samples, but a different frame index gives
    // different noise.
    EXPECT_NE(renderFrame(sensor, 10), one) << "each frame draws its own noise";
}

TEST(VgaSensor, MirroredReadOutFlipsImagesAndSaysSoInTheEmbeddedData) {
    VgaSensorConfig c = testConfig(VgaFrequencyMode::Single, vgaFullWindow(), false);
    const VgaSensor plain(c);
    c.mirror = VgaMirror::Both;
    const VgaSensor mirrored(c);
    const auto a = renderFrame(plain, 0);
    const auto b = renderFrame(mirrored, 0);
    const size_t pixels = 640 * 480;
    for (int k = 0; k < 5; ++k) {
        // Sub-image k starts at k * 640 * 481, which skips the image and embedded line of each
        // earlier sub-image.
        const uint16_t* pa = a.data() + k * 640 * 481;
        const uint16_t* pb = b.data() + k * 640 * 481;
        // Mirroring both axes maps pixel i to pixels - 1 - i. Only every 97th pixel is checked.
        for (size_t i = 0; i < pixels; i += 97) ASSERT_EQ(pb[i], pa[pixels - 1 - i]) << "sub-image " << k;
        // The embedded line follows the pixels, and mirror code 3 stands for both directions.
        EXPECT_EQ(vga_reference::decodeEmbedded(pb + pixels).mirror, 3);
    }
    // The ground truth is mirrored together with the samples.
    EXPECT_EQ(mirrored.groundTruth().distanceMm[0], plain.groundTruth().distanceMm[pixels - 1]);
}

// A pixel whose footprint straddles the box's edge in front of the wall mixes both
// returns: it is marked, and its phase lies between the two surfaces' phases.
TEST(VgaSensor, PixelsOnADepthEdgeMixBothSurfaces) {
    VgaSensorConfig c = testConfig(VgaFrequencyMode::Single, vgaFullWindow(), false);
    c.scene = Scene();
    c.scene.add(Plane{{0, 0, 1}, 1.0, 0.6});
    // A thin board at z = 0.6 m whose left edge falls in the middle of column 420.
    const double edgeX = (420.0 - c.intrinsics.cx) / c.intrinsics.fx * 0.6;
    c.scene.add(Box{{edgeX, -0.5, 0.6}, {edgeX + 1.0, 0.5, 0.6001}, 0.6});
    // Four samples per pixel footprint let a pixel cut by the edge take returns from both the
    // board and the wall.
    c.footprintSamples = 4;
    const VgaSensor sensor(c);
    const auto samples = renderFrame(sensor, 0);
    const vga_reference::RawFrame raw(samples.data(), 640, 480);
    std::vector<double> mm, amplitude;
    raw.depth(0, 120.0, mm, amplitude);
    const VgaGroundTruth& truth = sensor.groundTruth();
    // Row 240, the middle row of the 480-row image.
    const size_t row = 240 * 640;
    EXPECT_EQ(truth.mixed[row + 419], 0);
    EXPECT_EQ(truth.mixed[row + 420], 1);
    EXPECT_EQ(truth.mixed[row + 421], 0);
    const double near = truth.distanceMm[row + 421];
    const double far = truth.distanceMm[row + 419];
    // A margin of 20 mm on each side keeps a value that merely sits near one surface from passing
    // as a mix.
    EXPECT_GT(mm[row + 420], near + 20) << "a flying pixel, not the near surface";
    EXPECT_LT(mm[row + 420], far - 20) << "a flying pixel, not the far surface";
}

// A sphere crossing the image between sub-images: pixels it never covers are the static
// scene's, pixels it covers in all four phases measure it, and the pixels it covers in
// some phases only break the balance p1 + p3 = p2 + p4 that motion detection relies on.
TEST(VgaSensor, MovingSphereBlursThePixelsItCrossesBetweenSubImages) {
    VgaSensorConfig c = testConfig(VgaFrequencyMode::Single, vgaFullWindow(), false);
    c.scene = Scene();
    c.scene.add(Plane{{0, 0, 1}, 1.15, 0.6});
    const VgaSensor still(c);
    c.movingSphere = VgaMovingSphere{Sphere{{-0.1, 0.0, 0.8}, 0.1, 0.5}, Vec3{3.0, 0.0, 0.0}};
    const VgaSensor moving(c);
    const auto a = renderFrame(still, 0);
    const auto b = renderFrame(moving, 0);
    // For each pixel, how many of the four phase sub-images of frame 0 the sphere covers (0 to 4).
    const std::vector<uint8_t> coverage = moving.sphereCoverage(0, 0);
    const vga_reference::RawFrame raw(b.data(), 640, 480);
    std::vector<double> mm, amplitude;
    raw.depth(0, 120.0, mm, amplitude);
    size_t covered = 0, blurred = 0, unbalanced = 0;
    for (size_t i = 0; i < 640 * 480; ++i) {
        if (coverage[i] == 0) {
            // The still and moving frames must match bit for bit in all four phase images where
            // the sphere never passes.
            for (int k = 0; k < 4; ++k) ASSERT_EQ(b[k * 640 * 481 + i], a[k * 640 * 481 + i]) << i;
        } else if (coverage[i] == 4) {
            ++covered;
            EXPECT_LT(mm[i], 850.0) << "measures the sphere, not the wall at 1150 mm";
        } else {
            ++blurred;
            // Sums of the opposite phase images; a static pixel keeps them within 4 codes of each
            // other.
            const int s13 = raw.image(0)[i] + raw.image(2)[i];
            const int s24 = raw.image(1)[i] + raw.image(3)[i];
            if (std::abs(s13 - s24) > 4) ++unbalanced;
        }
    }
    EXPECT_GT(covered, 5000u);
    EXPECT_GT(blurred, 300u) << "3 m/s moves the sphere by several pixels per sub-image";
    EXPECT_GT(unbalanced, blurred / 2);

    auto centreColumn = [&](uint64_t frame) {
        const std::vector<uint8_t> cov = moving.sphereCoverage(frame, 0);
        double sum = 0, n = 0;
        for (size_t i = 0; i < cov.size(); ++i) {
            if (cov[i] == 4) sum += static_cast<double>(i % 640), n += 1;
        }
        return sum / n;
    };
    // 3 m/s over 1/23 s is 0.130 m per frame; divided by 0.8 and multiplied by 520 this gives
    // about 84.8 columns, and a 5-column tolerance is allowed.
    EXPECT_NEAR(centreColumn(1) - centreColumn(0), 3.0 / 23.0 / 0.8 * 520.0, 5.0) << "moves with the frames' time line";
}

// Leaving the ground truth out (the virtual camera's sensor) must not change a single
// sample: with every error injected (the lens distortion gives the ground truth its own
// optics pass), a mirrored read-out, a moving sphere and an integration-time change.
TEST(VgaSensor, FramesWithoutGroundTruthAreTheSame) {
    for (const VgaFrequencyMode mode : {VgaFrequencyMode::Dual, VgaFrequencyMode::Single}) {
        SCOPED_TRACE(mode == VgaFrequencyMode::Dual ? "dual" : "single");
        VgaSensorConfig c = testConfig(mode, vgaFullWindow(), true);
        c.errors.on = VgaErrorSwitches::all();
        c.mirror = VgaMirror::LeftRight;
        c.movingSphere = VgaMovingSphere{Sphere{{-0.1, 0.0, 0.8}, 0.1, 0.5}, Vec3{3.0, 0.0, 0.0}};
        VgaSensor described(c);
        c.groundTruth = false;
        VgaSensor streaming(c);
        // The streaming sensor keeps an empty ground truth, while the described one keeps one
        // entry per pixel.
        EXPECT_EQ(streaming.groundTruth().width, 0);
        EXPECT_TRUE(streaming.groundTruth().distanceMm.empty());
        EXPECT_EQ(described.groundTruth().distanceMm.size(), described.layout().pixels());
        EXPECT_EQ(renderFrame(streaming, 3), renderFrame(described, 3));
        // An empty message means the new time was accepted. Both sensors must still render the
        // same samples after the change.
        ASSERT_EQ(streaming.setIntegrationTime(700), "");
        ASSERT_EQ(described.setIntegrationTime(700), "");
        EXPECT_EQ(renderFrame(streaming, 4), renderFrame(described, 4));
        // Checks the first pixel, pixel 641 (second row, second column at width 640) and the last
        // pixel.
        for (const size_t i : {size_t{0}, size_t{641}, described.layout().pixels() - 1}) {
            EXPECT_EQ(streaming.sensorPosition(i).u, described.sensorPosition(i).u);
            EXPECT_EQ(streaming.sensorPosition(i).v, described.sensorPosition(i).v);
        }
    }
}

TEST(VgaSensor, BadConfigurationsAreNamed) {
    struct Case {
        const char* what;
        void (*change)(VgaSensorConfig&);
    };
    const Case cases[] = {
        {"size", [](VgaSensorConfig& c) { c.window.width = 600; }},
        {"step", [](VgaSensorConfig& c) { c.window.stepX = 0; }},
        {"beyond", [](VgaSensorConfig& c) { c.window = VgaWindow{320, 240, 400, 0, 1, 1}; }},
        {"footprint", [](VgaSensorConfig& c) { c.footprintSamples = 0; }},
        {"integration", [](VgaSensorConfig& c) { c.integrationTimeUs = 5000; }},
        {"frame rate", [](VgaSensorConfig& c) { c.frameRate = 0; }},
        {"moving sphere", [](VgaSensorConfig& c) { c.movingSphere = VgaMovingSphere{Sphere{{0, 0, 1}, 0.0, 0.5}, {}}; }},
    };
    // The default configuration passes, and each case changes a single field that must then be
    // reported with a non-empty message.
    EXPECT_EQ(checkVgaSensorConfig(VgaSensorConfig{}), "");
    for (const Case& k : cases) {
        VgaSensorConfig c;
        k.change(c);
        EXPECT_NE(checkVgaSensorConfig(c), "") << k.what;
    }
}

TEST(VgaSensor, IntegrationTimeChangeScalesTheSignalAndIsReported) {
    VgaSensorConfig c = testConfig(VgaFrequencyMode::Dual, vgaHalfWindow(), true);
    c.integrationTimeUs = 500;
    VgaSensor changed(c);
    // These are copies, because the ground truth is read again after setIntegrationTime to see its
    // effect.
    const std::vector<float> amplitudeAt500 = changed.groundTruth().amplitude;
    const std::vector<float> grayAt500 = changed.groundTruth().gray;
    EXPECT_EQ(changed.setIntegrationTime(700), "");
    c.integrationTimeUs = 700;
    const VgaSensor fresh(c);
    // Exactly the frames of a module configured with the new time, embedded data included.
    const auto samples = renderFrame(changed, 4);
    // The changed module must produce the same frame as one built directly with 700 us.
    EXPECT_EQ(samples, renderFrame(fresh, 4));
    const VgaFrameLayout& layout = changed.layout();
    for (int k : {0, 4, 9}) {
        EXPECT_EQ(vga_reference::decodeEmbedded(samples.data() + layout.embeddedLineOffset(k)).integrationUs, 700)
            << "sub-image " << k;
    }
    for (size_t i = 0; i < amplitudeAt500.size(); i += 997) {
        // 700 / 500 = 1.4: amplitude and gray scale linearly with the integration time, within a
        // relative 1e-3.
        EXPECT_NEAR(changed.groundTruth().amplitude[i], amplitudeAt500[i] * 1.4f, 1e-3f * amplitudeAt500[i] + 1e-4f);
    }
    for (size_t i = 0; i < grayAt500.size(); i += 997) {
        EXPECT_NEAR(changed.groundTruth().gray[i], grayAt500[i] * 1.4f, 1e-3f * grayAt500[i] + 1e-4f);
    }
    // Both 0 and 2731 are refused with a message.
    EXPECT_NE(changed.setIntegrationTime(0), "");
    EXPECT_NE(changed.setIntegrationTime(2731), "");
    // After the refused calls, frame 4 still renders exactly as it did with 700 us.
    EXPECT_EQ(renderFrame(changed, 4), samples) << "a refused time changes nothing";
}

}  // namespace
