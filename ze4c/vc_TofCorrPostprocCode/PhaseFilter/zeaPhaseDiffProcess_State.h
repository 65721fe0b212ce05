// State of the phase-difference processing (module PDP): the phase-edge flag of every
// column and one working set (expanded image, column sums) per phase-difference image.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/PreProcess/zeaPreProcess_Types.h"

namespace NAMESPACE_CORR {

// Column flags of the calibration-group-aware mean filter.
enum PDP_PHASE_EDGE : int16_t {
    PDP_EDGE_NONE = 0,   // both neighbours in the column's group
    PDP_EDGE_RIGHT = 1,  // only the left neighbour is: the right one lies across a group edge
    PDP_EDGE_LEFT = 2,   // only the right neighbour is
    PDP_EDGE_BOTH = 3,   // neither is
};

typedef struct PDP_Global_Variables {
    BBOOL bEnableInitOnce = 1;
    BBOOL bHasPhaseEdgeCreated = 0;
    // On from initialisation until the first dynamic configuration, then ucEnableDeALI.
    BBOOL bEnablePhaseProcess = 1;
    const COOR_MAP_OUT2CALI* pstCoorMap = nullptr;
    // The bad-pixel mask below matches the bad-pixel flag image of this version.
    BBOOL bHasBadPixelMask = 0;
    uint32_t uiBadPixelFlagVersion_PreFrm = 0;
} PDP_GLBVAR;

inline constexpr int PDP_MAX_SETS = 8;  // two phase-difference images per frequency

typedef struct PDP_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<PDP_GLBVAR> pstGlbVars;
    std::vector<int16_t> piPhaseEdgeFlag;  // one per input column
    // Weights of the left, centre and right column sums of every column, from its flag.
    std::vector<int32_t> piEdgeWeights[3];
    uint32_t uiExpandImgBufferBytes = 0;   // elements of each expanded image, (W + 2) * (H + 2)
    std::vector<int16_t> psExpandImg[PDP_MAX_SETS];
    uint32_t uiEachColSumBufferBytes = 0;  // elements of each column-sum row, W + 2
    std::vector<int32_t> piEachColSum[PDP_MAX_SETS];
    // The calibrated bad pixels (bad in depth) of the input in the layout of the expanded
    // images, border ring included (1 = bad), and the input pixels whose 3 x 3 window holds
    // one, in ascending order: the mean leaves the bad samples out there.
    std::vector<uint8_t> pucBadExpanded;
    std::vector<int32_t> piBadNeighbourhood;
} PDP_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
