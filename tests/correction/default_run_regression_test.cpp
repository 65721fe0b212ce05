// The whole default correction run (simulated 640 x 480 module, dual frequency, every
// systematic error injected and corrected with its calibration) reduced to one checksum per
// output image and frame. Speed work on any stage must leave these unchanged: a vector
// loop that differs from its scalar routine, a fused pass that reorders a rounding, a table
// built from other inputs, or a thread split that changes a sum all move a checksum.
//
// When a change is meant to alter the results (a mended fault), the failure prints the new
// checksums to paste below together with the reason in the commit message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "default_correction_run.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"

namespace correction_test {
namespace {

using namespace korvane_test;

uint64_t fnv1a(const void* data, size_t bytes, uint64_t h = 1469598103934665603ull) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

template <class T>
uint64_t fnv1a(const std::vector<T>& v) {
    return fnv1a(v.data(), v.size() * sizeof(T));
}

struct RunChecksums {
    uint64_t depth, amp, gray, bg, confidence, flag, pointCloud;
    bool operator==(const RunChecksums& o) const {
        return depth == o.depth && amp == o.amp && gray == o.gray && bg == o.bg && confidence == o.confidence &&
               flag == o.flag && pointCloud == o.pointCloud;
    }
};

std::string text(const RunChecksums& c) {
    char s[400];
    std::snprintf(s, sizeof s,
                  "{0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull, 0x%016" PRIx64
                  "ull, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull}",
                  c.depth, c.amp, c.gray, c.bg, c.confidence, c.flag, c.pointCloud);
    return s;
}

// Frames 0 and 1 (the first builds the tables, the second reuses them) of the default
// handle, with or without the point-cloud image, at the given thread count.
std::vector<RunChecksums> runFrames(bool bPointCloud, int iThreads) {
    NAMESPACE_CORR::THR_SetThreadCount(iThreads);
    std::vector<RunChecksums> sums;
    const auto run = makeDefaultCorrectionRun(bPointCloud);
    EXPECT_TRUE(run && run->ready());
    if (run && run->ready()) {
        for (uint64_t n = 0; n < 2; ++n) {
            EXPECT_EQ(run->run(n), 0u) << "frame " << n;
            // Checksums of empty images would prove nothing: most of the scene has depth.
            const size_t uiWithDepth =
                static_cast<size_t>(std::count_if(run->depth.begin(), run->depth.end(), [](uint16_t d) { return d != 0; }));
            EXPECT_GT(uiWithDepth, run->depth.size() * 3 / 4) << "frame " << n;
            sums.push_back({fnv1a(run->depth), fnv1a(run->amp), fnv1a(run->gray), fnv1a(run->bg),
                            fnv1a(run->confidence), fnv1a(run->flag), fnv1a(run->pointCloud)});
        }
    }
    NAMESPACE_CORR::THR_SetThreadCount(0);
    return sums;
}

void expectChecksums(const std::vector<RunChecksums>& got, const std::vector<RunChecksums>& recorded) {
    ASSERT_EQ(got.size(), recorded.size());
    for (size_t n = 0; n < got.size(); ++n) {
        EXPECT_TRUE(got[n] == recorded[n]) << "frame " << n << ": recorded " << text(recorded[n]) << "\n    now "
                                           << text(got[n]);
    }
}

// {depth, amplitude, gray, background, confidence, flags, point cloud} per frame (the
// point cloud's is that of an empty image when it is not asked for), without and with the
// point-cloud image (Z alone, or Z in the pass that writes the points).
TEST(SimulatedDefaultRun, OutputsKeepTheirRecordedChecksums) {
    const struct {
        bool bPointCloud;
        std::vector<RunChecksums> recorded;
    } cases[] = {
        {false,
         {{0xfebad98df0499bdfull, 0x1fd5a59a1f5ea5f7ull, 0x72ccd4fa8237b816ull, 0x155d8000c96c844eull,
           0xddcf6648f99958a3ull, 0x525b3e7f5d7868b3ull, 0x14650fb0739d0383ull},
          {0xa72d7dbbb6752114ull, 0x1f078b85059538f2ull, 0xb7adfc0ca29776eeull, 0xa43dd87dc0c357d3ull,
           0x32622f2fd8b8b10bull, 0xc907534a11dbcbf3ull, 0x14650fb0739d0383ull}}},
        {true,
         {{0xfebad98df0499bdfull, 0x1fd5a59a1f5ea5f7ull, 0x72ccd4fa8237b816ull, 0x155d8000c96c844eull,
           0xddcf6648f99958a3ull, 0x525b3e7f5d7868b3ull, 0x2aa8a92625381722ull},
          {0xa72d7dbbb6752114ull, 0x1f078b85059538f2ull, 0xb7adfc0ca29776eeull, 0xa43dd87dc0c357d3ull,
           0x32622f2fd8b8b10bull, 0xc907534a11dbcbf3ull, 0xe60f6d873386a5ebull}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bPointCloud ? "with the point-cloud image" : "without the point-cloud image");
        expectChecksums(runFrames(c.bPointCloud, 1), c.recorded);
    }
}

// The row split over threads must not change a single output value.
TEST(SimulatedDefaultRun, TwoThreadsGiveWhatOneGives) {
    const std::vector<RunChecksums> one = runFrames(true, 1);
    const std::vector<RunChecksums> two = runFrames(true, 2);
    ASSERT_EQ(one.size(), 2u);
    expectChecksums(two, one);
}

// The confidence image is made only when something reads it. Without the caller's
// confidence image the other images must come out as they do with it; and a DEPTH16 depth,
// whose confidence code is read from that image, must carry the same codes either way.
TEST(SimulatedDefaultRun, ImagesDoNotDependOnAskingForTheConfidence) {
    for (const DEPTH_DATA_TYPE eDepthData : {DEPTH_TYPE_UINT16, DEPTH_TYPE_DEPTH16}) {
        SCOPED_TRACE(eDepthData == DEPTH_TYPE_DEPTH16 ? "DEPTH16 depth" : "16-bit depth");
        std::vector<RunChecksums> sums[2];
        for (const bool bConfidence : {true, false}) {
            const VgaSensorConfig config = defaultRunSensorConfig();
            const Korvane::Calibration::CalibrationBlob blob = Korvane::Calibration::writeCalibrationBlob(
                Korvane::Calibration::describeVgaCalibration(config, VgaSensor(config).errorMaps(),
                                                             Korvane::Calibration::BlobVersion::V3_1));
            ASSERT_TRUE(blob.ok());
            SimulatedOutputs outputs;
            outputs.eDepthValue = DEPTH_VALUE_XYZ;
            outputs.eDepthData = eDepthData;
            outputs.bConfidence = bConfidence;
            SimulatedCorrection run(config, defaultStageDynamicParameters(), blob.bytes, outputs);
            ASSERT_TRUE(run.ready());
            for (uint64_t n = 0; n < 2; ++n) {
                ASSERT_EQ(run.run(n), 0u) << "frame " << n;
                sums[bConfidence].push_back(
                    {fnv1a(run.depth), fnv1a(run.amp), fnv1a(run.gray), fnv1a(run.bg), 0, fnv1a(run.flag), 0});
            }
            if (eDepthData == DEPTH_TYPE_DEPTH16) {
                // Codes of a real confidence image differ across the scene; an image never
                // made would give every pixel one code.
                const uint16_t usFirst = static_cast<uint16_t>(run.depth[0] >> 13);
                EXPECT_TRUE(std::any_of(run.depth.begin(), run.depth.end(),
                                        [&](uint16_t d) { return (d >> 13) != usFirst; }));
            }
        }
        expectChecksums(sums[false], sums[true]);
    }
}

}  // namespace
}  // namespace correction_test
