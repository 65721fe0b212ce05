// State and buffers of the bilateral filter (BF) and of the unilateral filter, which shares
// its intensity tables: per image slot a distance table over the window and an intensity
// table over depth or gray differences.
#pragma once

#include <cstdint>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseTables_PP.h"

namespace NAMESPACE_PP {

inline constexpr int BF_MAX_WIN_SIDE = 21;
inline constexpr int BF_MAX_TABLE_LEN = 3000;
inline constexpr int BF_MAX_SIGNED_POSITIONS = 25;

typedef struct BF_Global_Variables {
    BBOOL bHasCreateDistGWT[DEN_SLOTS];
    BBOOL bHasCreateIntensityGWT[DEN_SLOTS];
    uint8_t ucFilterWinW[DEN_TABLE_ROWS];
    uint8_t ucFilterWinH[DEN_TABLE_ROWS];
    float fSigmaDistWeight[DEN_TABLE_ROWS];  // by level: entries 0 ... 4
    uint16_t usSigmaIntensity[DEN_TABLE_ROWS];
    uint16_t usIntensityGWTLen[DEN_TABLE_ROWS];
    // What each slot's tables were built with.
    uint8_t ucFilterWinW_PreFrm[DEN_SLOTS];
    uint8_t ucFilterWinH_PreFrm[DEN_SLOTS];
    float fSigmaDistWeight_PreFrm[DEN_SLOTS];
    uint16_t usSigmaIntensity_PreFrm[DEN_SLOTS];
    uint16_t usIntensityGWTLen_PreFrm[DEN_SLOTS];
} BF_GLB_VARS;

typedef struct BF_Gloabl_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    BF_GLB_VARS stGlbVars{};
    // Fixed: per slot the distance table (W x H, row by row) and the intensity table
    // (N weights and a closing 0), counters of their builds.
    std::vector<uint32_t> puiDistGWT[DEN_SLOTS];
    std::vector<uint32_t> puiIntensityGWT[DEN_SLOTS];
    uint32_t uiTableBuildCnt = 0;
    // Per slot, the bilateral weights ready to use: for each distinct value of the distance
    // table one row of N + 1 products intensity(d) x distance in single precision (whole
    // numbers up to 2^24, exact), and per window position the start of its row, so a
    // neighbour's weight is a single look-up. Rebuilt when either table is, or the window.
    std::vector<float> pfWeightGWT[DEN_SLOTS];
    std::vector<int32_t> piWeightRowAt[DEN_SLOTS];
    // The same products for the vector loop, for windows of at most BF_MAX_SIGNED_POSITIONS
    // positions (every level's): per distinct distance weight one row of 65536, indexed by
    // the difference neighbour - centre saturated to 16 bits and read as unsigned (entry k
    // holds the product of |k| for k < 32768 and of 65536 - k above), 0 from |d| >= N on; and
    // per window position the start of its row. Empty for larger windows.
    std::vector<float> pfSignedWeightGWT[DEN_SLOTS];
    std::vector<int32_t> piSignedRowAt[DEN_SLOTS];
    BBOOL bWeightGWTStale[DEN_SLOTS] = {1, 1, 1};
    // Per thread of the vector loop, a ring of pair weights of its last rows (grows to what a
    // run needs).
    std::vector<float> pfPairRing;
    // Per thread of that loop, the image and exclusion rows its window covers (grows likewise).
    std::vector<uint16_t> pusRowRing;
    uint32_t uiWeightBuildCnt = 0;
    // Dynamic (while the filter is in use), for the image size of the handle.
    int iWidth = 0;
    int iHeight = 0;
    std::vector<uint16_t> pusLowImg;     // the smoothed image
    std::vector<uint16_t> pusWeightImg;  // summed weights, for detail enhancement
    std::vector<uint16_t> pusExpandImg;  // working copy of the region with its border (windows the
                                         // paired loop does not take)
    std::vector<float> pfExpandImg;      // the same in single precision, for the vector loop
    std::vector<uint16_t> pusExpandExcl;  // 0xFFFF where the copy's pixel is excluded by its flags
    std::vector<uint32_t> puiHistogram;  // of the weight image, 4097 bins
} BF_GLB_BUFFER;

// The level tables; every slot's tables marked unbuilt.
void BF_InitGlbVars(BF_GLB_VARS& v);

// Allocates the dynamic buffers for iWidth x iHeight images; false when memory is short
// (the buffers are then released).
bool BF_AllocateDynBuffers(BF_GLB_BUFFER& b, int iWidth, int iHeight);
void BF_ReleaseDynBuffers(BF_GLB_BUFFER& b);
inline bool BF_HasDynBuffers(const BF_GLB_BUFFER& b) { return !b.pusLowImg.empty(); }

}  // namespace NAMESPACE_PP
