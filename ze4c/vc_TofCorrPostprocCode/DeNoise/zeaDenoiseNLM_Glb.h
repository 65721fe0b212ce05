// State and buffers of non-local means (NLM): per image slot a weight table over block
// differences, the search radius per level.
#pragma once

#include <cstdint>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseTables_PP.h"

namespace NAMESPACE_PP {

inline constexpr int NLM_MAX_SEARCH_RADIUS = 6;
inline constexpr int NLM_MAX_TABLE_LEN = 6000;

typedef struct NLM_Global_Variables {
    BBOOL bHasCreateIntensityGWT[DEN_SLOTS];
    uint8_t ucSearchWinRadius[DEN_LEVELS];  // by level
    uint16_t usSigmaIntensity[DEN_TABLE_ROWS];
    uint16_t usIntensityGWTLen[DEN_TABLE_ROWS];
    uint8_t ucBlockRadius;  // 1: blocks of 3 x 3
    uint16_t usSigmaIntensity_PreFrm[DEN_SLOTS];
    uint16_t usIntensityGWTLen_PreFrm[DEN_SLOTS];
} NLM_GLB_VARS;

typedef struct NLM_Gloabl_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    NLM_GLB_VARS stGlbVars{};
    // Fixed: per slot the weight table (N entries and a closing 0), its entries below
    // Neff = min(N, 3 sigma) in single precision as the sums take them (whole numbers up to
    // 4096, exact) with a closing 0, and the count of table builds.
    std::vector<uint32_t> puiIntensityGWT[DEN_SLOTS];
    std::vector<float> pfIntensityGWT[DEN_SLOTS];
    uint32_t uiTableBuildCnt = 0;
    // Dynamic (while the filter is in use), for the image size of the handle.
    int iWidth = 0;
    int iHeight = 0;
    std::vector<uint16_t> pusExpandImg;   // working copy of the region with its border
    std::vector<uint16_t> pusExpandExcl;  // 0xFFFF where the copy's pixel is excluded by its flags
} NLM_GLB_BUFFER;

void NLM_InitGlbVars(NLM_GLB_VARS& v);
bool NLM_AllocateDynBuffers(NLM_GLB_BUFFER& b, int iWidth, int iHeight);
void NLM_ReleaseDynBuffers(NLM_GLB_BUFFER& b);
inline bool NLM_HasDynBuffers(const NLM_GLB_BUFFER& b) { return !b.pusExpandImg.empty(); }

}  // namespace NAMESPACE_PP
