// Helpers of the correction-table tests: coordinate maps of common read-out modes.
#pragma once

#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"

namespace correction_test {

using namespace NAMESPACE_CORR;

// Output pixel (x, y) is calibration pixel (x, y).
inline COOR_MAP_OUT2CALI identityMap(int iWidth, int iHeight) {
    COOR_MAP_OUT2CALI m{};
    CRR_SetIdentityCoorMap(m, iWidth, iHeight);
    return m;
}

// A full-resolution calibration binned by iTimesX x iTimesY (1 or 2) into a iWidth x
// iHeight output: output column x takes calibration columns 2x (first) and 2x + 1 (after
// all first entries), likewise rows.
inline COOR_MAP_OUT2CALI binnedMap(int iWidth, int iHeight, int iTimesX, int iTimesY) {
    COOR_MAP_OUT2CALI m = identityMap(iWidth, iHeight);
    m.iRoiXMapTimes = iTimesX;
    m.iRoiYMapTimes = iTimesY;
    for (int t = 0; t < iTimesX; ++t) {
        for (int x = 0; x < iWidth; ++x) m.iRoiXMapLUT[x + t * iWidth] = iTimesX * x + t;
    }
    for (int t = 0; t < iTimesY; ++t) {
        for (int y = 0; y < iHeight; ++y) m.iRoiYMapLUT[y + t * iHeight] = iTimesY * y + t;
    }
    return m;
}

}  // namespace correction_test
