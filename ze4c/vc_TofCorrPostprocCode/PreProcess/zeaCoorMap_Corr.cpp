/*
 * Works out how the loaded calibration relates to the working read-out, and builds the two
 * coordinate maps from that. PRE_UpdateCoorMaps drives the rest in order. It sets the pixel mode,
 * then builds the output-to-calibration map, turning the mode into DISMATCH when that map is
 * refused. It then builds the output-to-phase map, points the phase-difference globals at the
 * calibration map only while that map is valid, and finally pushes the mode on. windowPositions
 * turns window starts and steps into calibration positions, and copyPart checks them and copies
 * them into the map's lookup tables.
 */
#include "vc_TofCorrPostprocCode/PreProcess/zeaCoorMap_Corr.h"

#include "vc_TofCorrPostprocCode/Correct/zeaCorrect_Corr.h"

#include <algorithm>
#include <vector>

namespace NAMESPACE_CORR {
namespace {

bool binnedInX(int32_t eBinning) { return eBinning == CORR_PIXEL_BINNING_1x2 || eBinning == CORR_PIXEL_BINNING_2x2; }
bool binnedInY(int32_t eBinning) { return eBinning == CORR_PIXEL_BINNING_2x1 || eBinning == CORR_PIXEL_BINNING_2x2; }

// A working mode is windowed when its window does not start at 0 or it skips pixels. Binning
// in y doubles the row step (set up at init), which by itself is no window.
bool workWindowed(const GLB_WORK_SENSOR_STATUS& s) {
    // Example: in a mode at or past 2x1, a row step of 2 is natural and is no window, while a row
    // step of 4 is a window.
    const int iNaturalStepY = s.ePixelBinningMode >= CORR_PIXEL_BINNING_2x1 ? 2 : 1;
    return s.usPixelRoiStartX != 0 || s.usPixelRoiStartY != 0 || s.ucPixelLowResoStepX > 1 ||
           s.ucPixelLowResoStepY > iNaturalStepY;
}

// The calibration has no natural step, so any step above 1 or any nonzero start counts as a
// window.
bool caliWindowed(const GLB_CALI_SENSOR_STATUS& c) {
    return c.usCaliPixelRoiStartX != 0 || c.usCaliPixelRoiStartY != 0 || c.ucCaliPixelLowResoStepX > 1 ||
           c.ucCaliPixelLowResoStepY > 1;
}

// Calibration positions start, start + step, ... below iCaliLen; with bPairs the binned pairs
// (left entries, then right entries). Empty when the window starts outside the calibration.
std::vector<int32_t> windowPositions(int iStart, int iStep, int iCaliLen, bool bPairs) {
    std::vector<int32_t> pos;
    // A step below 1 would never advance, so it yields an empty list, as does a start at or past
    // the calibration length.
    if (iStep < 1 || iStart >= iCaliLen) return pos;
    for (int c = iStart; c < iCaliLen; c += iStep) pos.push_back(c);
    if (!bPairs) return pos;
    std::vector<int32_t> pairs;
    // An odd trailing position has no partner and is dropped. Example: start 1, step 2 and length
    // 10 give 1, 3, 5, 7, 9; as pairs they give 1, 5 then 3, 7, and 9 is dropped.
    const size_t n = pos.size() / 2;
    for (size_t i = 0; i < n; ++i) pairs.push_back(pos[2 * i]);
    for (size_t i = 0; i < n; ++i) pairs.push_back(pos[2 * i + 1]);
    return pairs;
}

// Copies the entries the output needs (iLen, twice with pairs) into pLUT; false when the
// table is too short or names a position outside the calibration.
bool copyPart(const std::vector<int32_t>& table, int iLen, int iTimes, int iCaliLen, int32_t* pLUT, int iCapacity) {
    // The table holds iTimes halves of uiEntries each, and the first iLen entries of each half are
    // copied. Example: table 1, 5, 3, 7 with iTimes 2 and iLen 2 gives pLUT 1, 5, 3, 7; with iLen
    // 1 it gives 1, 3.
    const size_t uiEntries = table.size() / static_cast<size_t>(iTimes);
    // Fails on an empty output, on fewer positions than output pixels, and when the copy would run
    // past the table's capacity.
    if (iLen < 1 || static_cast<size_t>(iLen) > uiEntries || iLen * iTimes > iCapacity) return false;
    for (int t = 0; t < iTimes; ++t) {
        for (int i = 0; i < iLen; ++i) {
            const int32_t v = table[static_cast<size_t>(t) * uiEntries + static_cast<size_t>(i)];
            // A position outside 0 .. iCaliLen - 1 fails the whole copy, and pLUT is left partly
            // written.
            if (v < 0 || v >= iCaliLen) return false;
            pLUT[t * iLen + i] = v;
        }
    }
    return true;
}

}  // namespace

CALI_CORR_PIXEL_MODE PRE_CalcCaliCorrPixelMode(const GLB_FIX_VARS& fix) {
    if (fix.bLoadCaliParasSuccFlag != 1) return CALI_CORR_DISMATCH;
    const GLB_CALI_SENSOR_STATUS& c = fix.stCaliSensorStatus;
    const GLB_WORK_SENSOR_STATUS& w = fix.stWorkSensorStatus;
    const bool bCaliBinned = c.eCaliBinningMode != CORR_PIXEL_BINNING_OFF;
    const bool bWorkBinned = w.ePixelBinningMode != CORR_PIXEL_BINNING_OFF;
    const bool bCaliWin = caliWindowed(c);
    const bool bWorkWin = workWindowed(w);
    // When neither side is binned or windowed the mode is FULL_OFF. A full calibration against a
    // binned or windowed working mode is FULL_OFF_ONLY, which the window-aware map below serves.
    if (!bCaliBinned && !bCaliWin) return !bWorkBinned && !bWorkWin ? CALI_CORR_FULL_OFF : CALI_FULL_OFF_ONLY;
    if (!bCaliBinned && bCaliWin) {
        const bool bSameWindow = w.usPixelRoiStartX == c.usCaliPixelRoiStartX &&
                                 w.usPixelRoiStartY == c.usCaliPixelRoiStartY &&
                                 w.ucPixelLowResoStepX == c.ucCaliPixelLowResoStepX &&
                                 w.ucPixelLowResoStepY == c.ucCaliPixelLowResoStepY;
        // A windowed calibration matches only an unbinned working mode with exactly the same
        // window and at least the output's size; anything else is a mismatch.
        if (!bWorkBinned && bWorkWin && bSameWindow && c.usCaliWidth >= fix.usOutImgWidth &&
            c.usCaliHeight >= fix.usOutImgHeight) {
            return CALI_CORR_RR_ONLY;
        }
        return CALI_CORR_DISMATCH;
    }
    // A binned calibration matches only the same binning mode, with neither side windowed.
    if (bCaliBinned && !bCaliWin && w.ePixelBinningMode == c.eCaliBinningMode && !bWorkWin) {
        return CALI_CORR_BINNING_ONLY;
    }
    return CALI_CORR_DISMATCH;
}

bool PRE_CalcOut2CaliMap(const GLB_FIX_VARS& fix, COOR_MAP_OUT2CALI& map) {
    if (fix.bLoadCaliParasSuccFlag != 1) return false;
    const GLB_CALI_SENSOR_STATUS& c = fix.stCaliSensorStatus;
    const GLB_WORK_SENSOR_STATUS& w = fix.stWorkSensorStatus;
    const int iW = fix.usOutImgWidth;
    const int iH = fix.usOutImgHeight;
    std::vector<int32_t> xs;
    std::vector<int32_t> ys;
    int iTimesX = 1;
    int iTimesY = 1;
    // Only FULL_OFF_ONLY maps through the working window. Every other mode maps output pixel i to
    // calibration pixel i, and copyPart still checks that against the calibration size.
    if (fix.eCaliCorrPixelMode == CALI_FULL_OFF_ONLY) {
        const bool bPairX = binnedInX(w.ePixelBinningMode);
        const bool bPairY = binnedInY(w.ePixelBinningMode);
        // The y step of binned rows counts sensor rows of both members of a pair.
        const int iStepY = bPairY ? std::max(w.ucPixelLowResoStepY / 2, 1) : w.ucPixelLowResoStepY;
        xs = windowPositions(w.usPixelRoiStartX, w.ucPixelLowResoStepX, c.usCaliWidth, bPairX);
        ys = windowPositions(w.usPixelRoiStartY, iStepY, c.usCaliHeight, bPairY);
        iTimesX = bPairX ? 2 : 1;
        iTimesY = bPairY ? 2 : 1;
    } else {
        for (int i = 0; i < iW; ++i) xs.push_back(i);
        for (int i = 0; i < iH; ++i) ys.push_back(i);
    }
    // The lengths and repeat counts are set only after both tables pass.
    if (!copyPart(xs, iW, iTimesX, c.usCaliWidth, map.iRoiXMapLUT, CORR_MAX_WIDTH) ||
        !copyPart(ys, iH, iTimesY, c.usCaliHeight, map.iRoiYMapLUT, CORR_MAX_HEIGHT)) {
        return false;
    }
    map.iRoiXMapUnitLen = iW;
    map.iRoiYMapUnitLen = iH;
    map.iRoiXMapTimes = iTimesX;
    map.iRoiYMapTimes = iTimesY;
    return true;
}

bool PRE_CalcOut2PhaseMap(const GLB_FIX_VARS& fix, int32_t* piMap) {
    const CORR_PIXEL_MIRROR_MODE eMirror = fix.stWorkSensorStatus.ePixelMirrorMode;
    // Only the three mirror modes build a map; other values return false and leave piMap
    // untouched.
    if (eMirror < CORR_PIXEL_MIRROR_UD || eMirror > CORR_PIXEL_MIRROR_UDLR) return false;
    const int iW = fix.usOutImgWidth;
    const int iH = fix.usOutImgHeight;
    // With digital binning (binning in x and an input exactly twice as wide), every map entry
    // lands on an even input column.
    const bool bDigital = binnedInX(fix.stWorkSensorStatus.ePixelBinningMode) && fix.usInImgWidth == 2 * iW;
    const int iInW = fix.usInImgWidth;
    const int iColTimes = bDigital ? 2 : 1;
    for (int y = 0; y < iH; ++y) {
        const int iSrcY = eMirror == CORR_PIXEL_MIRROR_LR ? y : iH - 1 - y;
        for (int x = 0; x < iW; ++x) {
            const int iSrcX = eMirror == CORR_PIXEL_MIRROR_UD ? x : iW - 1 - x;
            // Example: width 4, height 3, left-right mirroring and digital binning (input width
            // 8). Output (0, 0) reads source x 3, y 0, so its index is 0 * 8 + 2 * 3 = 6.
            piMap[y * iW + x] = iSrcY * iInW + iColTimes * iSrcX;
        }
    }
    return true;
}

void PRE_UpdateCoorMaps(GLB_BUFFERS& g, uint32_t* puiAbnormalFlag, uint32_t uiCoorMapAbnormalBit) {
    GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    fix.eCaliCorrPixelMode = PRE_CalcCaliCorrPixelMode(fix);
    // The valid flag is cleared first, so it stays 0 without a calibration or when the map is
    // refused.
    fix.bCoorMapValid = 0;
    if (fix.bLoadCaliParasSuccFlag == 1) {
        if (PRE_CalcOut2CaliMap(fix, *g.pstThis2CalicCoorMap)) {
            fix.bCoorMapValid = 1;
        } else {
            // The calibration-based corrections read the mode: a mismatch keeps them off.
            fix.eCaliCorrPixelMode = CALI_CORR_DISMATCH;
            *puiAbnormalFlag |= uiCoorMapAbnormalBit;
        }
    }
    // This map is built whether or not a calibration is loaded; a false result marks it invalid,
    // so the phase images are read directly.
    fix.bOut2PhaseMapValid = PRE_CalcOut2PhaseMap(fix, g.pstGlbDynBuffers->piOut2PhaseCoorMap.data()) ? 1 : 0;
    // The phase-edge flags follow the map.
    if (g.pGlbBuffer_PDP) {
        PDP_GLBVAR& pdp = *g.pGlbBuffer_PDP->pstGlbVars;
        pdp.pstCoorMap = fix.bCoorMapValid == 1 ? g.pstThis2CalicCoorMap.get() : nullptr;
        // Reset on every recompute, so flags made for an earlier map are not counted as created.
        pdp.bHasPhaseEdgeCreated = 0;
    }
    // Called last so it reads the final mode, including any downgrade to DISMATCH made above.
    CRR_PushCaliCorrPixelMode(g);
}

}  // namespace NAMESPACE_CORR
