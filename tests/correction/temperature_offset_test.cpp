// Temperature drift, calibrated offset columns and the manual offset.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "correction_tables_fixture.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectOffset_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectTemperature_Corr.h"

namespace correction_test {
namespace {

// One drift case: the record's thermometer types, polynomial order and coefficients, the
// calibration temperatures, the frame's temperatures, precision, depth unit and the expected
// offset in LSB.
struct TempCase {
    const char* name;
    T_SENSOR_TYPE sensor;
    T_DRIVER_TYPE driver;
    int order;
    std::vector<float> paras;
    float tSensorCali, tDriverCali, tSensor, tDriver, precision, unit;
    int expectedLSB;
};

class TemperatureDrift : public ::testing::TestWithParam<TempCase> {};

TEST_P(TemperatureDrift, OffsetIsTheModelDifferenceInLsbTruncated) {
    const TempCase& tc = GetParam();
    T_GLB_BUFFERS block;
    block.pstGlbVars = std::make_unique<T_GLB_VARS>();
    auto cali = std::make_unique<T_CALI_PARAS>();
    cali->eTSensorType = tc.sensor;
    cali->eTDriverType = tc.driver;
    cali->ucFitMode = static_cast<uint8_t>(tc.order);
    std::copy(tc.paras.begin(), tc.paras.end(), cali->fTempFitParas);
    cali->fTSensor = tc.tSensorCali;
    cali->fTDriver = tc.tDriverCali;
    cali->fErrPrecisionMM = tc.precision;
    block.pstCaliParas[1] = std::move(cali);
    // A stale nonzero value, so the zero-result cases prove the slot is overwritten each frame.
    block.pstGlbVars->sThisTempOffsetLSB[1] = 1234;  // last frame's value must not survive

    T_INPARAS in{};
    in.pThisGlbBuffer = &block;
    in.ucFreqID = 1;
    in.fUnitOfDepth = tc.unit;
    in.fTSensorDEG = tc.tSensor;
    in.fTDriverDEG = tc.tDriver;
    uint32_t flag = 0;
    // For example, SensorOnlyFiveMm uses 0.5 T + 3, so 0.5 × (50 − 40) = 5 mm, divided by the 0.05
    // unit, gives 100 LSB.
    T_PreCalculate(in, &flag);
    EXPECT_EQ(flag, 0u);
    // In the binary case, (2 × 31 + 35) − (2 × 30 + 30) = 7 mm over 0.5 gives 14. Driver-only
    // gives 3³ − 2³ = 19 and ignores the sensor temperatures. 39.7f lies just above 39.7, so −0.3
    // over 0.1 comes out just above −3 and truncates to −2. A drift of 1e8 mm clamps to 32767.
    EXPECT_EQ(block.pstGlbVars->sThisTempOffsetLSB[1], tc.expectedLSB);
}

// Binary order 1 with p = {0, 2, 1}: 2 X + Y. Unary order 3 with p = {1, 0, 0, 0}: T^3.
INSTANTIATE_TEST_SUITE_P(
    Models, TemperatureDrift,
    ::testing::Values(
        TempCase{"SensorOnlyFiveMm", T_SENSOR_ZEF4471, T_DRIVER_UNKNOWN, 1, {0.5f, 3}, 40, 0, 50, 0, 1, 0.05f, 100},
        TempCase{"BelowOneLsbTruncatesToZero", T_SENSOR_ZEF4471, T_DRIVER_UNKNOWN, 1, {0.5f, 3}, 40, 0, 39.99f, 0, 1,
                 0.05f, 0},
        TempCase{"NegativeTruncatesTowardZero", T_SENSOR_ZEF4471, T_DRIVER_UNKNOWN, 1, {1, 0}, 40, 0, 39.7f, 0, 1,
                 0.1f, -2},
        TempCase{"SensorAndDriverUseTheBinaryForm", T_SENSOR_ZEF4471, T_DRIVER_ICHAUSTMP122, 1, {0, 2, 1}, 30, 30, 31,
                 35, 1, 0.5f, 14},
        TempCase{"DriverOnlyUsesTheDriverTemperature", T_SENSOR_UNKNOWN, T_DRIVER_GUANGZI3021, 3, {1, 0, 0, 0}, 99,
                 2, 99, 3, 1, 1, 19},
        TempCase{"NoThermometerGivesZero", T_SENSOR_UNKNOWN, T_DRIVER_UNKNOWN, 1, {1, 0}, 0, 0, 80, 80, 1, 0.05f, 0},
        TempCase{"UnknownOrderGivesZero", T_SENSOR_ZEF4471, T_DRIVER_UNKNOWN, 0, {1, 0}, 40, 0, 80, 0, 1, 0.05f, 0},
        TempCase{"ZeroUnitGivesZero", T_SENSOR_ZEF4471, T_DRIVER_UNKNOWN, 1, {1, 0}, 40, 0, 80, 0, 1, 0.0f, 0},
        TempCase{"HugeDriftSaturatesTo16Bits", T_SENSOR_ZEF4471, T_DRIVER_UNKNOWN, 1, {1e6f, 0}, 0, 0, 100, 0, 1,
                 0.05f, 32767}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TemperaturePolynomials, EveryOrderOfBothForms) {
    const float p[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Unary coefficients run from the highest power down: order 2 with p = {1, 2, 3} is x² + 2x +
    // 3.
    EXPECT_FLOAT_EQ(T_CalcPolynomialUnary(2, p, 1), 1 * 2 + 2);
    EXPECT_FLOAT_EQ(T_CalcPolynomialUnary(2, p, 2), 1 * 4 + 2 * 2 + 3);
    EXPECT_FLOAT_EQ(T_CalcPolynomialUnary(2, p, 3), 1 * 8 + 2 * 4 + 3 * 2 + 4);
    const float X = 2, Y = 3;
    const float o1 = 1 + 2 * X + 3 * Y;
    const float o2 = o1 + 4 * X * X + 5 * X * Y + 6 * Y * Y;
    const float o3 = o2 + 7 * X * X * X + 8 * X * X * Y + 9 * X * Y * Y + 10 * Y * Y * Y;
    // Binary coefficients run upward by total degree: the constant, then X and Y, then X², XY and
    // Y², then the cubic terms.
    EXPECT_FLOAT_EQ(T_CalcPolynomialBinary(X, Y, p, 1), o1);
    EXPECT_FLOAT_EQ(T_CalcPolynomialBinary(X, Y, p, 2), o2);
    EXPECT_FLOAT_EQ(T_CalcPolynomialBinary(X, Y, p, 3), o3);
    // Orders outside 1 to 3 give 0, as does a null coefficient array.
    for (int order : {0, 4}) {
        EXPECT_EQ(T_CalcPolynomialUnary(2, p, order), 0.0f);
        EXPECT_EQ(T_CalcPolynomialBinary(X, Y, p, order), 0.0f);
    }
    EXPECT_EQ(T_CalcPolynomialUnary(2, nullptr, 1), 0.0f);
}

TEST(TemperatureDriftFailure, MissingRecordSetsTheBitAndLeavesNoOffset) {
    T_GLB_BUFFERS block;
    block.pstGlbVars = std::make_unique<T_GLB_VARS>();
    T_INPARAS in{};
    in.pThisGlbBuffer = &block;
    in.ucFreqID = 7;  // above 3: slot 0
    in.fUnitOfDepth = 0.05f;
    uint32_t flag = 0;
    T_PreCalculate(in, &flag);
    EXPECT_EQ(flag, static_cast<uint32_t>(T_FAIL_INVALID_CALIPARA_POINTER));
    // With no record in the slot, and then with no buffer at all, the same invalid-pointer bit is
    // set.
    in.pThisGlbBuffer = nullptr;
    flag = 0;
    T_PreCalculate(in, &flag);
    EXPECT_EQ(flag, static_cast<uint32_t>(T_FAIL_INVALID_CALIPARA_POINTER));
}

// ---------------------------------------------------------------------------------------
// Calibrated offset
// ---------------------------------------------------------------------------------------

struct OffsetFixture : ::testing::Test {
    GLB_CALI_SENSOR_STATUS status{};
    // Built by identityMap over the full 640 × 480 calibration size.
    COOR_MAP_OUT2CALI map = identityMap(640, 480);
    OFS_GLB_BUFFERS block;

    void SetUp() override {
        status.usCaliWidth = 640;
        status.usCaliHeight = 480;
        block.pstGlbVars = std::make_unique<OFS_GLB_VARS>();
        block.pstGlbVars->eCaliCorrPixelMode = CALI_CORR_FULL_OFF;
        block.pstGlbVars->pstCoorMap = &map;
        // Slot 0 is marked loaded. OFS_AllocateFixBuffers(block, 1) allocates one offset table,
        // which SlotBeyondTheAllocatedTablesIsReportedNotWritten relies on.
        block.pstGlbVars->stCaliLoad[0] = CaliLoadState{1, 0};
        ASSERT_TRUE(OFS_AllocateFixBuffers(block, 1));
        auto cali = std::make_unique<OFS_CALI_PARAS>();
        cali->pstCaliSensorStatus = &status;
        // Global 0.5 mm with blocks of 1 and 3 mm. At a 0.5 unit, columns 0–319 give (1 + 0.5) /
        // 0.5 = 3 and columns 320–639 give (3 + 0.5) / 0.5 = 7.
        cali->fOffsetGlobalMM = 0.5f;
        cali->ucBlockOffsetLen = 2;
        cali->fOffsetBlocksMM[0] = 1;
        cali->fOffsetBlocksMM[1] = 3;
        block.pstCaliParas[0] = std::move(cali);
    }

    OFS_INPARAS input(uint16_t width = 640, float unit = 0.5f, BBOOL changed = 0) {
        OFS_INPARAS in{};
        in.pThisGlbBuffer = &block;
        in.usWidth = width;
        in.usHeight = 480;
        in.fUnitOfDepth = unit;
        // Comma expression: sets the changed flag, then returns the filled struct.
        return in.bThisWorkStatusChanged = changed, in;
    }

    uint32_t build(const OFS_INPARAS& in) {
        uint32_t flag = 0;
        // Both out-flags share one variable, and PreCalculate runs only if InitOnce reported
        // nothing.
        OFS_InitOnce(in, &flag, &flag);
        if (flag == 0) OFS_PreCalculate(in, &flag);
        return flag;
    }
    const std::vector<int32_t>& table() const { return block.piOffsetErrLSB[0]; }
};

TEST_F(OffsetFixture, TwoBlocksGiveTwoColumnValues) {
    ASSERT_EQ(build(input()), 0u);
    EXPECT_EQ(table()[0], 3);
    EXPECT_EQ(table()[319], 3);
    EXPECT_EQ(table()[320], 7);
    EXPECT_EQ(table()[639], 7);
}

TEST_F(OffsetFixture, ColumnsPastTheLastWholeBlockBelongToTheLastBlock) {
    block.pstCaliParas[0]->ucBlockOffsetLen = 3;  // 640 / 3 = 213: column 639 computes block 3
    block.pstCaliParas[0]->fOffsetBlocksMM[2] = 5;
    ASSERT_EQ(build(input()), 0u);
    EXPECT_EQ(table()[638], 11);  // (5 + 0.5) / 0.5
    EXPECT_EQ(table()[639], 11);
}

TEST_F(OffsetFixture, RecordWithoutUsableBlocksIsRefused) {
    block.pstCaliParas[0]->ucBlockOffsetLen = 0;
    EXPECT_EQ(build(input()), static_cast<uint32_t>(OFS_FAIL_INVALID_CALIPARA));
    EXPECT_EQ(block.pstGlbVars->bHasOffsetErrCreated[0], 0);
    // The refused record leaves the table all zeros and not marked as created.
    EXPECT_TRUE(std::all_of(table().begin(), table().end(), [](int32_t v) { return v == 0; }));
    status.usCaliWidth = 1;  // 2 blocks in 1 column
    block.pstCaliParas[0]->ucBlockOffsetLen = 2;
    EXPECT_EQ(build(input(1)), static_cast<uint32_t>(OFS_FAIL_INVALID_CALIPARA));
}

TEST_F(OffsetFixture, BinnedOutputAveragesThePairOfCalibrationColumns) {
    block.pstGlbVars->eCaliCorrPixelMode = CALI_FULL_OFF_ONLY;
    map = binnedMap(320, 480, 2, 1);  // output column x: calibration columns 2x and 2x + 1
    block.pstCaliParas[0]->ucBlockOffsetLen = 64;  // 10 columns per block
    for (int b = 0; b < 64; ++b) block.pstCaliParas[0]->fOffsetBlocksMM[b] = static_cast<float>(b);
    ASSERT_EQ(build(input(320, 0.25f)), 0u);
    // Output column 4: calibration 8 (block 0) and 9 (block 0); column 5: 10 and 11 (block 1).
    EXPECT_EQ(table()[4], 2);   // 0.5 mm / 0.25
    EXPECT_EQ(table()[5], 6);   // 1.5 mm / 0.25
    // Output column 319 reads calibration columns 638 and 639, both in block 63: (63 + 0.5) / 0.25
    // = 254.
    EXPECT_EQ(table()[319], (63 * 4) + 2);
}

TEST_F(OffsetFixture, MapMissingOrOutsideTheCalibrationIsReported) {
    block.pstGlbVars->pstCoorMap = nullptr;
    EXPECT_EQ(build(input()), static_cast<uint32_t>(OFS_FAIL_INVALID_CORR_MAP_POINTER));
    block.pstGlbVars->pstCoorMap = &map;
    map.iRoiXMapLUT[10] = 640;  // a column the calibration does not have
    EXPECT_EQ(build(input()), static_cast<uint32_t>(OFS_FAIL_INVALID_CORR_MAP_POINTER));
}

TEST_F(OffsetFixture, TableIsRebuiltOnlyWhenItsInputsChange) {
    ASSERT_EQ(build(input()), 0u);
    // uiTableBuildCnt counts rebuilds. Unchanged inputs reuse the table, while a work-status
    // change, a new depth unit or a new width each forces one rebuild.
    EXPECT_EQ(block.pstGlbVars->uiTableBuildCnt[0], 1u);
    build(input());
    EXPECT_EQ(block.pstGlbVars->uiTableBuildCnt[0], 1u);
    build(input(640, 0.5f, 1));  // work status changed
    EXPECT_EQ(block.pstGlbVars->uiTableBuildCnt[0], 2u);
    build(input(640, 0.25f));  // another depth unit
    EXPECT_EQ(block.pstGlbVars->uiTableBuildCnt[0], 3u);
    // After the unit change, (1 + 0.5) / 0.25 = 6.
    EXPECT_EQ(table()[0], 6);
    build(input(320, 0.25f));  // another width
    EXPECT_EQ(block.pstGlbVars->uiTableBuildCnt[0], 4u);
}

TEST_F(OffsetFixture, SlotBeyondTheAllocatedTablesIsReportedNotWritten) {
    OFS_INPARAS in = input();
    in.ucEBD2CaliFreqID = 2;  // only one table exists
    // A valid, loaded record in slot 2 leaves the missing table as the only possible cause of
    // failure.
    block.pstCaliParas[2] = std::make_unique<OFS_CALI_PARAS>(*block.pstCaliParas[0]);
    block.pstGlbVars->stCaliLoad[2] = CaliLoadState{1, 0};
    EXPECT_EQ(build(in), static_cast<uint32_t>(OFS_FAIL_INVALID_OFFSET_ERR_POINTER));
}

}  // namespace
}  // namespace correction_test
