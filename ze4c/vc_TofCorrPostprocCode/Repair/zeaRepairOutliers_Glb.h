// State and buffers of depth outlier removal (RDO): the per-level window radius, depth
// tolerances and density thresholds, constant after initialisation, the working copy of
// depth the steps read while they write into the frame, and the list of flying pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"

namespace NAMESPACE_PP {

inline constexpr int RDO_POSITIONS = 5;
// Largest window radius the steps accept (a 21 x 21 window).
inline constexpr int RDO_MAX_RADIUS = 10;

typedef struct RDO_Global_Variables {
    uint16_t usThFPDepthBoxRadius[RDO_POSITIONS];     // window radius r
    uint16_t usThDepthBoxRadiusMaxMM[RDO_POSITIONS];  // upper bound of the edge tolerance
    uint16_t usThDepthBoxRadiusMinMM[RDO_POSITIONS];  // finding tolerance
    float fThFPFindDensityMax[RDO_POSITIONS];         // share of the window that must differ
    float fThFPClassHignThresh[RDO_POSITIONS];        // dense-cluster share
    float fThFPClassLowThresh[RDO_POSITIONS];         // isolated share
} RDO_GLB_VARS;

// Control record of outlier removal, filled at initialisation. The steps take their values
// from the module state (RDO_Global_Variables); the record keeps the library's defaults of
// a single level beside it.
typedef struct RepairDepthOutliers_Control_Parameters {
    uint16_t usThDepthBoxRadiusMaxMM;
    uint16_t usThDepthBoxRadiusMinMM;
    uint16_t usThFPDepthBoxRadius;
    float fThFPFindDensityMax;
    float fThFPClassHignThresh;
    float fThFPClassLowThresh;
} RDO_CTRLPARA;

// 300 mm, 30 mm, radius 1, 0.4, 0.7, 0.4.
void RDO_SetDefaultCtrlParas(RDO_CTRLPARA* pstCtrlParas);

// The settings of one level in working form.
typedef struct RDO_LevelThresholds {
    int iRadius;     // r; window side 2r + 1, N = (2r + 1)^2 positions
    int iMaxLSB;     // usThDepthBoxRadiusMaxMM in depth units
    int iMinLSB;     // usThDepthBoxRadiusMinMM in depth units
    int iFindCount;  // C: differing positions that make a flying pixel
    int iDense;      // A: window sum above which a flying pixel is in a dense cluster
    int iIsolated;   // B: window sum up to which a flying pixel is isolated
} RDO_LEVEL;

typedef struct RDO_Gloabl_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    RDO_GLB_VARS stGlbVars{};
    // Dynamic (while outlier removal is on), for the image size of the handle.
    int iWidth = 0;
    int iHeight = 0;
    std::vector<uint16_t> pusExpandDepth;   // region plus RDO_MAX_RADIUS on every side
    // The flying pixels finding left, per region row (region width entries each): their
    // columns (the first image's worth), beside each a value a step keeps between deciding and
    // writing (the second), and per row their count.
    std::vector<uint16_t> pusFlying;
    std::vector<int> piFlyingCount;
} RDO_GLB_BUFFER;

// The level table.
void RDO_InitGlbVars(RDO_GLB_VARS& v);

// Position of a level in the tables: 0 for levels 0 and 1, level - 1 for 2 ... 5 (levels
// above 5 use 5).
int RDO_LevelPosition(int iLevel);

// The working thresholds of a level for a depth unit (a unit within +-1e-6 of 0 is taken
// as 0.05 mm).
RDO_LEVEL RDO_GetLevel(const RDO_GLB_VARS& v, int iLevel, float fUnitOfDepthMM);

// Allocates the working copies for iWidth x iHeight images; false when memory is short
// (the buffers are then released).
bool RDO_AllocateDynBuffers(RDO_GLB_BUFFER& b, int iWidth, int iHeight);
void RDO_ReleaseDynBuffers(RDO_GLB_BUFFER& b);
inline bool RDO_HasDynBuffers(const RDO_GLB_BUFFER& b) { return !b.pusExpandDepth.empty(); }

}  // namespace NAMESPACE_PP
