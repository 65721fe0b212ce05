// State of the phase-difference processing (module PDP): the phase-edge flag of every
// column and one working set (expanded rows, column sums) per phase-difference image.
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
// Row bands of the mean filter (one per thread, more threads share them): a fixed count, so
// the module's buffers do not depend on the thread count.
inline constexpr int PDP_MAX_BANDS = 8;

typedef struct PDP_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<PDP_GLBVAR> pstGlbVars;
    std::vector<int16_t> piPhaseEdgeFlag;  // one per input column
    // Weights of the left, centre and right column sums of every column, from its flag, and
    // the same sides as masks (-1 where the side's weight is 1, 0 where it is 0).
    std::vector<int32_t> piEdgeWeights[3];
    std::vector<int32_t> piSideMasks[2];
    // The working sets stream: each band of rows (PDP_MAX_BANDS) keeps only the four
    // edge-replicated difference rows (W + 2 each) its three-row window needs next, in a
    // ring, and the column sums of that window, so a frame's differences are written once
    // (the output) instead of twice (expanded image, output).
    uint32_t uiExpandImgBufferBytes = 0;   // elements of each band's ring, 4 * (W + 2)
    std::vector<int16_t> psExpandImg[PDP_MAX_SETS];
    uint32_t uiEachColSumBufferBytes = 0;  // elements of each band's column-sum row, W + 2
    std::vector<int32_t> piEachColSum[PDP_MAX_SETS];
    // The calibrated bad pixels (bad in depth) of the input in the layout of the expanded
    // images, border ring included (1 = bad), and the input pixels whose 3 x 3 window holds
    // one, in ascending order: the mean leaves the bad samples out there.
    std::vector<uint8_t> pucBadExpanded;
    std::vector<int32_t> piBadNeighbourhood;
    // Use cases with background phases: the pre-processing subtracts the background from the
    // phases before the differences, which moves clipped samples off the converter's ends
    // (and can move good ones onto them). So it marks the raw samples first: per frequency
    // slot and input pixel, 1 where one of the slot's phases was clipped, and
    // bHasRawClipMarks[slot] = 1 while the marks are this frame's.
    std::vector<uint8_t> pucRawClipMarks[PDP_MAX_SETS / 2];
    BBOOL bHasRawClipMarks[PDP_MAX_SETS / 2] = {};
} PDP_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
