// State and buffers of the temporal median (MF): per image slot a ring of the last frames
// (at most 10), how many are stored and where the next one goes.
#pragma once

#include <cstdint>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseTables_PP.h"

namespace NAMESPACE_PP {

inline constexpr int MF_MAX_CACHE_FRAMES = 10;

typedef struct MF_Global_Variables {
    BBOOL bHasInitOnce[DEN_SLOTS];              // history started per slot
    uint16_t usMFThMotionMin[DEN_TABLE_ROWS];   // motion threshold (depth: millimetres)
    uint8_t ucSetCacheImgFrms[DEN_TABLE_ROWS];  // frames kept
    uint8_t ucCurrCacheFrmIndex[DEN_SLOTS];     // ring store the next frame goes to
    int32_t iHasCachedFrms[DEN_SLOTS];          // frames stored since the history started (at most 10)
    uint8_t ucRingFrms[DEN_SLOTS];              // ring length the stores were filled with
} MF_GLB_VARS;

typedef struct MF_Gloabl_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    MF_GLB_VARS stGlbVars{};
    // Dynamic (while the filter is in use), for the image size of the handle.
    int iWidth = 0;
    int iHeight = 0;
    std::vector<uint16_t> pusCacheImage;   // DEN_SLOTS x MF_MAX_CACHE_FRAMES images
    std::vector<uint16_t> pusMedianImage;  // median of the stored frames
    std::vector<uint16_t> pusDiffImgSub;   // |current - median|, with a 1-pixel border
    std::vector<uint16_t> pusMeanDiff;     // its 3 x 3 mean over the region
} MF_GLB_BUFFER;

// The level tables; every slot's history marked unstarted.
void MF_InitGlbVars(MF_GLB_VARS& v);

// Allocates the dynamic buffers for iWidth x iHeight images (zeroed) and restarts every
// slot's history; false when memory is short (the buffers are then released).
bool MF_AllocateDynBuffers(MF_GLB_BUFFER& b, int iWidth, int iHeight);
void MF_ReleaseDynBuffers(MF_GLB_BUFFER& b);
inline bool MF_HasDynBuffers(const MF_GLB_BUFFER& b) { return !b.pusCacheImage.empty(); }

}  // namespace NAMESPACE_PP
