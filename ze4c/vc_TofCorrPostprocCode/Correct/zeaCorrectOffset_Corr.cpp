/*
 * Turns each calibration slot's offsets (a global value plus one per column block, in mm) into an
 * int32 table with one depth-LSB value per output column. OFS_AllocateFixBuffers sizes each table
 * to CORR_MAX_WIDTH. OFS_InitOnce resets a slot through CRR_InitOnceSlot. OFS_PreCalculate decides
 * when buildTable must recompute the table. The slot comes from ucEBD2CaliFreqID through
 * CRR_ClampSlot, and failures are ORed into *puiSuccFlag.
 */
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectOffset_Corr.h"

#include <algorithm>
#include <new>

namespace NAMESPACE_CORR {
namespace {

// Floats are compared exactly, so any change to the depth unit forces a rebuild.
bool sameInputs(const OFS_TableInputs& a, const OFS_TableInputs& b) {
    return a.fUnitOfDepth == b.fUnitOfDepth && a.usWidth == b.usWidth && a.eCaliCorrPixelMode == b.eCaliCorrPixelMode;
}

// Writes the column table; returns OFS_SUCCESS_FLAG bits (0 = built).
uint32_t buildTable(const OFS_INPARAS& in, const OFS_CALI_PARAS& cali, const OFS_GLB_VARS& vars,
                    std::vector<int32_t>& table) {
    const GLB_CALI_SENSOR_STATUS* pStatus = cali.pstCaliSensorStatus;
    const int iCaliWidth = pStatus != nullptr ? pStatus->usCaliWidth : 0;
    if (vars.eCaliCorrPixelMode == CALI_CORR_DISMATCH) return OFS_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
    // The coordinate map must cover the output width against the calibration width.
    if (!CRR_IsCoorMapUsable(vars.pstCoorMap, in.usWidth, 1, iCaliWidth, CORR_MAX_HEIGHT)) {
        return OFS_FAIL_INVALID_CORR_MAP_POINTER;
    }
    if (table.size() < in.usWidth) return OFS_FAIL_INVALID_OFFSET_ERR_POINTER;
    // A record without blocks, or with more blocks than columns, has no usable block size:
    // it is refused rather than guessed at.
    const int iBlocks = cali.ucBlockOffsetLen;
    if (iBlocks == 0 || iBlocks > iCaliWidth) return OFS_FAIL_INVALID_CALIPARA;
    // For example, a calibration width of 640 with 10 blocks gives blocks 64 columns wide.
    const int iBlockWidth = iCaliWidth / iBlocks;
    // Columns past the last whole block (width not a multiple of the block count) belong
    // to the last block.
    const auto columnMM = [&](int iCaliCol) {
        // With a width of 645 and 10 blocks, the block width is 64, so column 644 gives 10 and is
        // clamped to block 9.
        const int b = std::min(iCaliCol / iBlockWidth, iBlocks - 1);
        return cali.fOffsetBlocksMM[b] + cali.fOffsetGlobalMM;
    };
    // An unusable depth unit gives k = 0, so the table is all zeros yet still counts as built.
    const float k = CRR_IsUsableDivisor(in.fUnitOfDepth) ? 1.0f / in.fUnitOfDepth : 0.0f;
    const COOR_MAP_OUT2CALI& map = *vars.pstCoorMap;
    for (int x = 0; x < in.usWidth; ++x) {
        float fMM;
        // Here each output column averages iRoiXMapTimes calibration columns. Their indices sit in
        // the lookup table at a stride of iRoiXMapUnitLen.
        if (vars.eCaliCorrPixelMode == CALI_FULL_OFF_ONLY) {
            float fSum = 0.0f;
            for (int m = 0; m < map.iRoiXMapTimes; ++m) fSum += columnMM(map.iRoiXMapLUT[x + m * map.iRoiXMapUnitLen]);
            fMM = fSum / static_cast<float>(map.iRoiXMapTimes);
        } else {
            fMM = columnMM(map.iRoiXMapLUT[x]);
        }
        table[x] = CRR_RoundAddHalf(static_cast<double>(k * fMM));
    }
    return 0;
}

}  // namespace

bool OFS_AllocateFixBuffers(OFS_GLB_BUFFERS& block, int iFreqs) {
    try {
        // The slot count is clamped to 1..CORR_FREQ_SLOTS. The byte count is added to, not reset.
        for (int c = 0; c < std::clamp(iFreqs, 1, CORR_FREQ_SLOTS); ++c) {
            block.piOffsetErrLSB[c].assign(CORR_MAX_WIDTH, 0);
            block.uiFixBufferBytes += CORR_MAX_WIDTH * sizeof(int32_t);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void OFS_InitOnce(const OFS_INPARAS& in, uint32_t* puiSuccFlag, uint32_t* /*puiAbnormalFlag*/) {
    OFS_GLB_BUFFERS* block = in.pThisGlbBuffer;
    if (block == nullptr) {
        *puiSuccFlag |= OFS_FAIL_INVALID_GLB_BUFFER;
        return;
    }
    if (!block->pstGlbVars) {
        *puiSuccFlag |= OFS_FAIL_INVALID_GLB_VARS_POINTER;
        return;
    }
    OFS_GLB_VARS& vars = *block->pstGlbVars;
    const int c = CRR_ClampSlot(in.ucEBD2CaliFreqID);
    // The reset clears the slot's created flag and zeroes its table.
    CRR_InitOnceSlot(vars, c, puiSuccFlag, [&] {
        vars.bHasOffsetErrCreated[c] = 0;
        std::fill(block->piOffsetErrLSB[c].begin(), block->piOffsetErrLSB[c].end(), 0);
    });
}

void OFS_PreCalculate(const OFS_INPARAS& in, uint32_t* puiSuccFlag) {
    OFS_GLB_BUFFERS* block = in.pThisGlbBuffer;
    if (block == nullptr || !block->pstGlbVars) {
        *puiSuccFlag |= block == nullptr ? OFS_FAIL_INVALID_GLB_BUFFER : OFS_FAIL_INVALID_GLB_VARS_POINTER;
        return;
    }
    OFS_GLB_VARS& vars = *block->pstGlbVars;
    const int c = CRR_ClampSlot(in.ucEBD2CaliFreqID);
    const OFS_TableInputs inputs{in.fUnitOfDepth, in.usWidth, vars.eCaliCorrPixelMode};
    // The build is skipped only when the table exists, the work status is unchanged and the depth
    // unit, width and pixel mode match the last build.
    if (vars.bHasOffsetErrCreated[c] == 1 && in.bThisWorkStatusChanged != 1 &&
        sameInputs(inputs, vars.stTableInputs_PreFrm[c])) {
        return;
    }
    std::vector<int32_t>& table = block->piOffsetErrLSB[c];
    // Zeroed first, so every early failure leaves a table that applies no offset.
    std::fill(table.begin(), table.end(), 0);
    vars.bHasOffsetErrCreated[c] = 0;
    if (!block->pstCaliParas[c]) {
        *puiSuccFlag |= OFS_FAIL_INVALID_CALIPARA_POINTER;
        return;
    }
    // Counts build attempts, including those that fail.
    ++vars.uiTableBuildCnt[c];
    const uint32_t uiFlag = buildTable(in, *block->pstCaliParas[c], vars, table);
    if (uiFlag != 0) std::fill(table.begin(), table.end(), 0);
    *puiSuccFlag |= uiFlag;
    vars.bHasOffsetErrCreated[c] = uiFlag == 0 ? 1 : 0;
    // The inputs are stored even after a failure; the cleared created flag still forces a retry on
    // the next call.
    vars.stTableInputs_PreFrm[c] = inputs;
}

}  // namespace NAMESPACE_CORR
