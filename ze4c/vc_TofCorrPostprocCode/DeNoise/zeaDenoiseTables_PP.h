// What the denoising filters share: image slots and the per-level table index, the
// Gaussian weight tables in 12-bit fixed point, and the exclusion image of flagged pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"

namespace NAMESPACE_PP {

// Image slots: each filter keeps separate tables and history per slot. Slot 1 has its own
// table rows, which no run uses.
inline constexpr int DEN_SLOT_DEPTH = 0;
inline constexpr int DEN_SLOT_GRAY = 2;
inline constexpr int DEN_SLOTS = 3;
inline constexpr int DEN_LEVELS = 5;
inline constexpr int DEN_TABLE_ROWS = DEN_SLOTS * DEN_LEVELS;

// Control record of denoising, part of the library's fixed variables. The spatial median's
// window side grows by 2 x ucMedianFilterRadius per level (up to 4); bEnableDeStripe is
// carried but switches nothing.
typedef struct Denoise_Control_Parameters {
    uint8_t ucMedianFilterRadius;
    BBOOL bEnableDeStripe;
} DEN_CTRLPARA;

// The values set at initialisation: median radius 1, de-striping off.
void DEN_SetDefalutCtrlParas(DEN_CTRLPARA* pstCtrlParas);

// 1.0 in the filters' 12-bit fixed point.
inline constexpr int DEN_WEIGHT_ONE = 4096;

// Row of the per-level tables for a slot and a level (levels above 5 use level 5); -1
// when the filter is off (level below 1) or the slot does not exist.
inline int DEN_TableRow(int iSlot, int iLevel) {
    if (iLevel < 1 || iSlot < 0 || iSlot >= DEN_SLOTS) return -1;
    const int l = iLevel > DEN_LEVELS ? DEN_LEVELS : iLevel;
    return iSlot + DEN_SLOTS * (l - 1);
}

// Gaussian intensity weights for d = 0 ... iLen - 1:
// integer part of (4096 * exp(-d^2 / (2 sigma^2 + 1e-6)) + 0.5), and one entry more, 0,
// at index iLen, so a look-up at min(d, iLen) gives "no weight" for every d >= iLen.
void DEN_BuildGaussTable(std::vector<uint32_t>& table, int iSigma, int iLen);

// Flag bits that exclude a pixel from the bilateral and non-local-means filters: flying
// pixel or fusion-expanded.
inline constexpr uint8_t DEN_FLAG_EXCLUDED = 0x50;

// The exclusion image of a working copy: usExcluded where a pixel of the region enlarged by
// iRadius (edges replicated) carries a bit of DEN_FLAG_EXCLUDED, else usKept. With 0xFFFF and
// 0, used as a floor of the weight tables' index, it sends excluded pixels to the table's
// closing 0.
void DEN_CopyExclusions(const uint8_t* pucFlag, int iWidth, int iHeight, const RECT16S& rsRegion, int iRadius,
                        uint16_t* pusOut, uint16_t usExcluded = 0xFFFF, uint16_t usKept = 0);
// One row of it: image row iRow (clamped to the image), region width + 2 * iRadius values.
void DEN_CopyExclusionsRow(const uint8_t* pucFlag, int iWidth, int iHeight, const RECT16S& rsRegion, int iRadius,
                           int iRow, uint16_t* pusOut, uint16_t usExcluded = 0xFFFF, uint16_t usKept = 0);

// pfOut[i] = pusIn[i] for i < n (exact in single precision): on the calling thread, and
// shared by the loop's threads.
void DEN_ConvertRowToFloat(const uint16_t* pusIn, size_t n, float* pfOut);
void DEN_ConvertToFloat(const uint16_t* pusIn, size_t n, float* pfOut, const IP_LOOP_CFG& stLoop);

}  // namespace NAMESPACE_PP
