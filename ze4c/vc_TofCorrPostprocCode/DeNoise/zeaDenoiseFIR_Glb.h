// State and buffers of the recursive temporal filter (FIR): per image slot a history image
// and a weight table built from the level's sigma, length and power.
#pragma once

#include <cstdint>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseTables_PP.h"

namespace NAMESPACE_PP {

inline constexpr int FIR_MAX_TABLE_LEN = 3000;

typedef struct FIR_Global_Variables {
    BBOOL bHasInitOnce[DEN_SLOTS];            // history started per slot
    BBOOL bHasCreateIntensityGWT[DEN_SLOTS];  // weight table built per slot
    float fFIRWeightHistory;                  // largest weight of the history (0.5)
    uint16_t usSigmaIntensity[DEN_TABLE_ROWS];
    uint16_t usIntensityGWTLen[DEN_TABLE_ROWS];
    uint8_t ucGaussWeightPowerOrder[DEN_TABLE_ROWS];
    // What each slot's table was built with.
    uint16_t usSigmaIntensity_PreFrm[DEN_SLOTS];
    uint16_t usIntensityGWTLen_PreFrm[DEN_SLOTS];
    uint8_t ucGaussWeightPowerOrder_PreFrm[DEN_SLOTS];
} FIR_GLB_VARS;

typedef struct FIR_Gloabl_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    FIR_GLB_VARS stGlbVars{};
    // Fixed: one weight table per slot.
    std::vector<uint16_t> pusIntensityGWT[DEN_SLOTS];
    // The blend's look-up per slot: the table with 0 at index 0 and a closing 0 at index N.
    std::vector<uint16_t> pusBlendWeight[DEN_SLOTS];
    uint32_t uiTableBuildCnt = 0;
    // Dynamic (while the filter is in use), for the image size of the handle.
    int iWidth = 0;
    int iHeight = 0;
    std::vector<uint16_t> pusHistoryImage;  // DEN_SLOTS images
    std::vector<uint16_t> pusDiffImgSub;    // |current - history|, with a 1-pixel border
    std::vector<uint16_t> pusMeanDiff;      // its 3 x 3 mean over the region
} FIR_GLB_BUFFER;

// The level tables and the history weight; every slot's history and table marked unbuilt.
void FIR_InitGlbVars(FIR_GLB_VARS& v);

// Allocates the dynamic buffers for iWidth x iHeight images (zeroed) and restarts every
// slot's history; false when memory is short (the buffers are then released).
bool FIR_AllocateDynBuffers(FIR_GLB_BUFFER& b, int iWidth, int iHeight);
void FIR_ReleaseDynBuffers(FIR_GLB_BUFFER& b);
inline bool FIR_HasDynBuffers(const FIR_GLB_BUFFER& b) { return !b.pusHistoryImage.empty(); }

}  // namespace NAMESPACE_PP
