// Pieces every calibration-driven correction module shares: the frequency-slot count, the
// load state of a calibration record, how output pixels relate to calibration pixels, the
// output-to-calibration coordinate map with its bounds check, and the integer rounding
// rules the tables are built with.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"

namespace NAMESPACE_CORR {

inline constexpr int CORR_MAX_WIDTH = 640;
inline constexpr int CORR_MAX_HEIGHT = 480;
inline constexpr int CORR_FREQ_SLOTS = 4;

// A frequency or calibration slot index above 3 is treated as slot 0.
constexpr int CRR_ClampSlot(int iSlot) { return iSlot < 0 || iSlot >= CORR_FREQ_SLOTS ? 0 : iSlot; }

// Load state of one calibration record: whether it loaded, and why not.
struct CaliLoadState {
    BBOOL bCaliParaLoadSucc = 0;
    uint32_t uiCaliParaLoadSuccFlag = 0;
};

// How the output pixels relate to the calibration pixels.
enum CALI_CORR_PIXEL_MODE : int32_t {
    CALI_CORR_DISMATCH = 0,      // no usable relation: map-based corrections stay off
    CALI_CORR_RR_ONLY = 1,       // both windowed the same way
    CALI_CORR_BINNING_ONLY = 2,  // both binned the same way
    CALI_CORR_FULL_OFF = 3,      // both full resolution
    CALI_FULL_OFF_ONLY = 4,      // full-resolution calibration, windowed/stepped/binned output
};

// Output-to-calibration coordinate map: calibration column of output column x (and of
// its binned partner at x + iRoiXMapUnitLen when iRoiXMapTimes is 2), likewise for rows.
typedef struct CoordinateMap_Out2Cali {
    int32_t iRoiXMapUnitLen;
    int32_t iRoiYMapUnitLen;
    int32_t iRoiXMapTimes;
    int32_t iRoiYMapTimes;
    int32_t iRoiXMapLUT[CORR_MAX_WIDTH];
    int32_t iRoiYMapLUT[CORR_MAX_HEIGHT];
} COOR_MAP_OUT2CALI;

// The map of every mode but CALI_FULL_OFF_ONLY: output pixel (x, y) is calibration pixel
// (x, y) of a iWidth x iHeight output.
inline void CRR_SetIdentityCoorMap(COOR_MAP_OUT2CALI& stMap, int iWidth, int iHeight) {
    stMap.iRoiXMapUnitLen = iWidth;
    stMap.iRoiYMapUnitLen = iHeight;
    stMap.iRoiXMapTimes = 1;
    stMap.iRoiYMapTimes = 1;
    for (int x = 0; x < CORR_MAX_WIDTH; ++x) stMap.iRoiXMapLUT[x] = x;
    for (int y = 0; y < CORR_MAX_HEIGHT; ++y) stMap.iRoiYMapLUT[y] = y;
}

// One-time initialisation of slot c of a per-frequency module: the first call clears the
// slot (clearSlot) and reports the record's load flags into *puiSuccFlag; later calls
// report them only when the record did not load. The caller builds the slot's table only
// when the flags stay 0.
template <class Vars, class ClearSlot>
void CRR_InitOnceSlot(Vars& stVars, int c, uint32_t* puiSuccFlag, ClearSlot clearSlot) {
    if (stVars.bEnableInitOnce[c] == 1) {
        clearSlot();
        *puiSuccFlag |= stVars.stCaliLoad[c].uiCaliParaLoadSuccFlag;
        stVars.bEnableInitOnce[c] = 0;
    } else if (stVars.stCaliLoad[c].bCaliParaLoadSucc != 1) {
        *puiSuccFlag |= stVars.stCaliLoad[c].uiCaliParaLoadSuccFlag;
    }
}

// True when every entry the map yields for a usWidth x usHeight output lies inside a
// usCaliWidth x usCaliHeight calibration image, so a module may index calibration data
// through it without further checks.
inline bool CRR_IsCoorMapUsable(const COOR_MAP_OUT2CALI* pstMap, int iWidth, int iHeight, int iCaliWidth,
                                int iCaliHeight) {
    if (pstMap == nullptr || iWidth < 1 || iHeight < 1 || iWidth > CORR_MAX_WIDTH || iHeight > CORR_MAX_HEIGHT) {
        return false;
    }
    const COOR_MAP_OUT2CALI& m = *pstMap;
    if (m.iRoiXMapTimes < 1 || m.iRoiXMapTimes > 2 || m.iRoiYMapTimes < 1 || m.iRoiYMapTimes > 2) return false;
    if (m.iRoiXMapUnitLen < iWidth || m.iRoiYMapUnitLen < iHeight) return false;
    // Widened so a hostile unit length cannot overflow the bound.
    if (int64_t{m.iRoiXMapUnitLen} * (m.iRoiXMapTimes - 1) + iWidth > CORR_MAX_WIDTH) return false;
    if (int64_t{m.iRoiYMapUnitLen} * (m.iRoiYMapTimes - 1) + iHeight > CORR_MAX_HEIGHT) return false;
    for (int t = 0; t < m.iRoiXMapTimes; ++t) {
        for (int x = 0; x < iWidth; ++x) {
            const int32_t cx = m.iRoiXMapLUT[x + t * m.iRoiXMapUnitLen];
            if (cx < 0 || cx >= iCaliWidth) return false;
        }
    }
    for (int t = 0; t < m.iRoiYMapTimes; ++t) {
        for (int y = 0; y < iHeight; ++y) {
            const int32_t cy = m.iRoiYMapLUT[y + t * m.iRoiYMapUnitLen];
            if (cy < 0 || cy >= iCaliHeight) return false;
        }
    }
    return true;
}

// The map through which a iWidth x iHeight output reads a iCaliWidth x iCaliHeight
// calibration image: the output-to-calibration map with a full-sensor calibration
// (CALI_FULL_OFF_ONLY), else the identity (output pixel (x, y) is calibration pixel
// (x, y), read with the calibration's own row length). Null when the mode is not 1 ... 4
// or an output pixel would read outside the calibration.
inline const COOR_MAP_OUT2CALI* CRR_CaliPixelMap(CALI_CORR_PIXEL_MODE eMode, const COOR_MAP_OUT2CALI* pstMap,
                                                 int iWidth, int iHeight, int iCaliWidth, int iCaliHeight) {
    static const COOR_MAP_OUT2CALI kIdentity = [] {
        COOR_MAP_OUT2CALI m{};
        CRR_SetIdentityCoorMap(m, CORR_MAX_WIDTH, CORR_MAX_HEIGHT);
        return m;
    }();
    if (eMode < CALI_CORR_RR_ONLY || eMode > CALI_FULL_OFF_ONLY) return nullptr;
    const COOR_MAP_OUT2CALI* p = eMode == CALI_FULL_OFF_ONLY ? pstMap : &kIdentity;
    return CRR_IsCoorMapUsable(p, iWidth, iHeight, iCaliWidth, iCaliHeight) ? p : nullptr;
}

// A real value as int32, saturated at the int32 limits (NaN gives 0): tables built from
// calibration values never overflow whatever the blob holds.
inline int32_t CRR_SaturateToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);  // truncates toward zero
}

// Integer part (truncation toward zero).
inline int32_t CRR_Trunc(double v) { return CRR_SaturateToInt32(v); }

// v + 0.5, then truncated toward zero: R(-2.7) = -2, R(-3.5) = -3, R(2.5) = 3.
inline int32_t CRR_RoundAddHalf(double v) { return CRR_SaturateToInt32(v + 0.5); }

// Half away from zero: v > 0 -> integer part of v + 0.5, otherwise of v - 0.5.
inline int32_t CRR_RoundHalfAway(double v) { return CRR_SaturateToInt32(v > 0 ? v + 0.5 : v - 0.5); }

// A divisor is usable when its magnitude exceeds 1e-6.
inline bool CRR_IsUsableDivisor(double v) { return std::fabs(v) > 1e-6; }

}  // namespace NAMESPACE_CORR
