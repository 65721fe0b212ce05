// Depth outlier removal: finds flying pixels by how many window neighbours differ from
// them by more than a depth tolerance, withdraws the finding where a clean neighbour on
// the same surface is close (an edge, not an outlier), sorts the rest into dense, medium
// and isolated clusters, and replaces isolated ones by the median of their clean
// neighbours. The classes are left in the flag image (bits 6, 4, 3).
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/Repair/zeaRepairOutliers_Glb.h"

namespace NAMESPACE_PP {

// Flag bits outlier removal owns inside the region.
inline constexpr uint8_t RDO_FLAG_DENSE = 0x40;     // ucIsFlyPixel: dense cluster, kept
inline constexpr uint8_t RDO_FLAG_MEDIUM = 0x10;    // ucIsFusionExpand: medium cluster
inline constexpr uint8_t RDO_FLAG_ISOLATED = 0x08;  // ucIsCorrNegative: isolated, repaired
inline constexpr uint8_t RDO_FLAG_ANY = RDO_FLAG_DENSE | RDO_FLAG_MEDIUM | RDO_FLAG_ISOLATED;

// What outlier removal is handed: its module buffers and the flying-pixel style (0: findings
// at edges are re-confirmed, medium clusters are repaired later in the run).
typedef struct RDOInputParas {
    RDO_GLB_BUFFER* pThisGlbBuffer;
    BBOOL bEnableDeFlyPixelStyle;
    BBOOL bEnableCalcCostTime = 0;  // 1: time the steps into the output record
} RDO_INPARAS;

// What it reports: 1 when the steps ran, and with timing on each step's milliseconds. The
// flags are updated inside the steps, so fCostTimeMS_UpdataOutFlag reads 0.
typedef struct RepairDepthOutliersOutputParas {
    BBOOL bRepairDepthOutlierSucc;
    float fCostTimeMS_ExpandImage;     // the depth copy with its border
    float fCostTimeMS_FindOutliers;
    float fCostTimeMS_FileterOutliers;  // re-confirmation at edges and the classification
    float fCostTimeMS_RepairOutliers;  // the isolated repair
    float fCostTimeMS_UpdataOutFlag;
} RDO_OUTPARAS;

// Removes depth outliers within the region (normalised, inside the image) at level eRDOLvl
// (1 ... 5). Depth and flags are changed in place; each step reads depth and flags as the
// previous step left them. Nothing happens for a null image, flag image or input record, a
// non-positive size, a level below 1 or missing buffers. eRDOLvlLastFrm has no effect.
// pstOutParas may be null.
void RDO_RemoveDepthOutliers(uint16_t* pusDepth, uint8_t* pucFlag, const RDO_INPARAS* pstInParas, int iWidth,
                             int iHeight, const RECT16S& rsROIRect, float fUnitOfDepthMM, int eRDOLvl,
                             int eRDOLvlLastFrm, RDO_OUTPARAS* pstOutParas,
                             const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

// The finding step alone (exposed for tests): bits 3, 4 and 6 of every region pixel
// cleared, bit 6 set where at least C positions of the window differ from the pixel's
// depth X by T = min(MaxLSB, max(MinLSB, X >> 5)) or more.
void RDO_FindDepthFlyPixer(const uint16_t* pusDepthCopy, int iCopyStride, int iRadius, uint8_t* pucFlag, int iWidth,
                           const RECT16S& rsRegion, const RDO_LEVEL& stLevel, const IP_LOOP_CFG& stLoop);

// Medium-class repair within the region, window (2r + 1)^2 without its centre (borders
// replicated): every pixel with bit 4 takes the largest or the smallest depth of the clean
// window pixels, whichever is nearer (ties to the smallest); with no clean pixel it gets
// bit 6. Nothing happens for a missing image, a radius below 1 or above 10, or a region
// smaller than the window.
void IF_ImageMaxFilter16US_RepairFlyPoint(uint16_t* pusImage, uint8_t* pucFlag, int iWidth, int iHeight,
                                          const RECT16S& rsRegion, int iFilterRadiusW, int iFilterRadiusH,
                                          const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

}  // namespace NAMESPACE_PP
