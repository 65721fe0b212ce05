// State and buffers of the lens-distortion correction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"

namespace NAMESPACE_CORR {

// Bilinear weights are 7-bit fixed point: the four weights of a pixel sum to 128.
inline constexpr int LEN_BILINEAR_SHIFT = 7;
inline constexpr int LEN_BILINEAR_ONE = 1 << LEN_BILINEAR_SHIFT;
// A blend that differs from the nearest source value by more than this (in the image's
// own units) lies across a depth edge: the nearest value is taken instead.
inline constexpr int LEN_EDGE_LIMIT = 128;

// One output pixel of the interpolation map: where its value comes from in the distorted
// image (indices into a width x height image).
typedef struct LenInterpolationMap {
    int32_t iMapNearestId;  // nearest source pixel; -1: the source lies outside and filling is off
    int32_t iMapNearId11;   // top-left, top-right, bottom-left, bottom-right neighbours
    int32_t iMapNearId12;
    int32_t iMapNearId21;
    int32_t iMapNearId22;
    uint8_t ucCoef11;  // their weights, summing to 128 (all 0 with iMapNearestId = -1)
    uint8_t ucCoef12;
    uint8_t ucCoef21;
    uint8_t ucCoef22;
} LEN_IMAP;

// The interpolation map as the resampling pass reads it, 8 bytes per output pixel. The
// 16-bit images are resampled from pair copies (LEN_BuildPairCopy): element i holds pixel i
// and the pixel below it, so one 64-bit read at the top-left neighbour gives all four
// neighbours (top-left, bottom-left, top-right, bottom-right); the last row pairs with
// itself, and two zero elements follow the copy.
//   uiCode bits 0..19  index of the top-left neighbour in the pair copy (the zero elements
//                      after it for a source outside the image with filling off)
//          bit 20      the nearest pixel is the one below it
//          bit 21      the nearest pixel is one column right of it
//   uiCoefs            bytes 0..3: weights of top-left, bottom-left, top-right, bottom-right.
// On the last column the right neighbours are the left ones; their weights are folded into
// the left ones there, so the elements read past the row end are weighted 0. Blends
// therefore equal those of LEN_IMAP to the bit.
// LEN_PackEntry indexes a copy of the whole image (row r at r x width). The module's own map
// indexes a ring of LEN_RING_PLAN::usRingRows pair rows instead (row r at (r mod rows) x
// width, the zero elements at rows x width; LEN_PlanInPlace converts), so an in-place pass
// keeps only the rows near the ones it writes in the cache.
typedef struct LenPackedInterpolation {
    uint32_t uiCode;
    uint32_t uiCoefs;
} LEN_PACKED_IMAP;

inline constexpr uint32_t LEN_CODE_INDEX_MASK = (1u << 20) - 1;
inline constexpr int LEN_CODE_NEAR_SHIFT = 20;
inline constexpr uint32_t LEN_CODE_NEAR_DOWN = 1u << LEN_CODE_NEAR_SHIFT;
inline constexpr uint32_t LEN_CODE_NEAR_RIGHT = 2u << LEN_CODE_NEAR_SHIFT;
// Elements after the image in a pair copy or the flag copy: the element a last-pixel read
// reaches, and the zero elements of outside sources.
inline constexpr int LEN_COPY_PADDING = 2;

// An in-place pass runs in bands of this many output rows: before a band it copies the
// source rows the band reads into the rings, then resamples the band.
inline constexpr int LEN_BAND_ROWS = 16;
inline constexpr int LEN_MAX_BANDS = (CORR_MAX_HEIGHT + LEN_BAND_ROWS - 1) / LEN_BAND_ROWS;

// How an in-place pass through the current map runs: the ring's rows (the image height when
// the map reaches too far for a smaller ring), the bands (LEN_BAND_ROWS rows each, more on
// images too tall for LEN_MAX_BANDS of them) and, per band, the pair rows copied before it
// (rows 0 .. usPairRowsBefore - 1; the flag ring holds one row more).
typedef struct LenRingPlan {
    uint16_t usRingRows = 0;
    uint16_t usBandRows = 0;
    uint16_t usBands = 0;
    uint16_t usPairRowsBefore[LEN_MAX_BANDS] = {};
} LEN_RING_PLAN;

typedef struct CorrectLEN_Global_Variables {
    BBOOL bEnableCorrect = 1;
    BBOOL bEnableInitOnce = 1;
    BBOOL bEnableFillUnvalidPixels = 1;  // sources outside the image take the nearest edge pixel
    BBOOL bEnableCutUnvalidPixels = 1;   // apply the record's zoom
    BBOOL bEnableFillUnvalidPixels_LastFrame = 1;  // the two switches at the end of the previous call
    BBOOL bEnableCutUnvalidPixels_LastFrame = 1;
    float fFOVZoomCoef = 1.0f;           // zoom of the current map
    BBOOL bHasThisFrmInitOnce = 0;       // the maps were (re)built in this frame; cleared per frame
    BBOOL bHasThisMapCreated = 0;        // the maps are current
    BBOOL bHasUpdatedCaliParasOut = 0;   // the working intrinsics are current
    // Intrinsics of the delivered image (undistorted, flipped back): fx, fy, cx, cy in its
    // pixels with the principal point 0-based (pixel j's centre lies at j), and the zoom
    // the current map applied. The record keeps the calibration as read.
    float fLenParasWork[4] = {};
    float fZoomCoefWork = 1.0f;
    uint32_t uiMapBuildCnt = 0;          // map builds so far
    LEN_RING_PLAN stRingPlan;            // the in-place pass through the current map
    CaliLoadState stCaliLoad;
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode = CALI_CORR_DISMATCH;
    const COOR_MAP_OUT2CALI* pstCoorMap = nullptr;
} LEN_GLB_VARS;

typedef struct CorrectLEN_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<LEN_GLB_VARS> pstGlbVars;
    std::unique_ptr<LEN_CALI_PARAS> pstCaliParas;
    // Per output pixel: the source position (x, y) in the distorted working image, and
    // the interpolation map derived from it.
    std::vector<COOR2D32F> pstCoor2sUndistortMap;
    std::vector<LEN_PACKED_IMAP> pstInterpMap;
    // Scratch: the rings of pair rows 16-bit images are resampled from, the ring of flag rows,
    // and the normalised coordinate of every calibration column and row. Each holds a whole
    // image (and its padding), the most a ring can need.
    std::vector<uint32_t> puiLENPairsImg;
    std::vector<uint32_t> puiLENPairsAmp;   // the amplitude's, when it is resampled with the depth
    std::vector<uint32_t> puiLENPairsGray;  // the gray's, when it is resampled with the depth
    std::vector<uint8_t> pucLENTempFlag;
    std::vector<double> pdLENTempArrayOfCaliWidth;
    std::vector<double> pdLENTempArrayOfCaliHeight;
} LEN_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
