// State and buffers of the colour-to-depth registration.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"

namespace NAMESPACE_CORR {

// Geometry of the colour camera's NV12 image.
inline constexpr int REG_RGB_WIDTH = 640;
inline constexpr int REG_RGB_HEIGHT = 480;
inline constexpr int REG_RGB_PIXELS = REG_RGB_WIDTH * REG_RGB_HEIGHT;
// Depth pixels remembered per colour pixel for the occlusion test, and the depth gap (mm)
// beyond which the farther of two pixels seeing the same colour pixel is hidden.
inline constexpr int REG_MAP_ENTRIES = 5;
inline constexpr int REG_OCCLUSION_GAP_MM = 200;

// The depth pixels currently showing one colour pixel, in the order they were recorded.
typedef struct REGDepthMapToRgb {
    uint8_t ucMapCnt;
    int32_t iHistoryDepthIndex[REG_MAP_ENTRIES];
} REG_DEPTH_TO_RGB_MAP;

typedef struct Registration_Global_Variables {
    BBOOL bEnableInitOnce = 1;      // prepare the matrices on the next run
    BBOOL bEnableRegistration = 0;  // from ucEnableRegistration
    // Three 3 x 3 YCbCr-to-RGB matrices, row-major; the first (video-range BT.601) is used.
    float fYuv2rgbTransMatrix[27] = {1.164f, 0.0f,    1.596f, 1.164f, -0.392f, -0.813f, 1.164f, 2.017f, 0.0f,
                                     1.0f,   0.0f,    1.402f, 1.0f,   -0.344f, -0.714f, 1.0f,   1.772f, 0.0f,
                                     1.0f,   0.0f,    1.57f,  1.0f,   -0.187f, -0.467f, 1.0f,   1.856f, 0.0f};
    // Row-major matrices of the calibration record (placeholders until it loads; never
    // used for projection without it). Principal points are 0-based: pixel j's centre is j.
    float fTofIntrinsicMatrix[9] = {528.0f, 0.0f, 319.5f, 0.0f, 528.0f, 239.5f, 0.0f, 0.0f, 1.0f};
    float fRgbIntrinsicMatrix[9] = {528.0f, 0.0f, 319.5f, 0.0f, 528.0f, 239.5f, 0.0f, 0.0f, 1.0f};
    float fRotationMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    float fTranslationMatrix[3] = {};  // millimetres
    BBOOL bIsRgbCameraLeft = 1;        // 1: colour point = R (P - T); 0: R transposed
    float fTofIntrinsicMatrixInv[9] = {};
    float fRotationMatrixTranspose[9] = {};
    // The whole projection in one: colour (a, b, c) = K_rgb M K_tof^-1 (x d, y d, d) -
    // K_rgb M T, M the rotation or its transpose.
    float fProjectionMatrix[9] = {};
    float fProjectionOffset[3] = {};
    int32_t ePixelMirrorMode_PreFrm = -1;  // mirror mode the matrices were prepared for
    CaliLoadState stCaliLoad;
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode = CALI_CORR_DISMATCH;
    const COOR_MAP_OUT2CALI* pstCoorMap = nullptr;
} REG_GLB_VARS;

typedef struct Registration_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<REG_GLB_VARS> pstGlbVars;
    std::unique_ptr<REG_CALI_PARAS> pstCaliParas;  // the calibration record, once loaded
    // While the module is switched on: the depth pixels of every colour pixel, and per
    // frame the colour pixels whose entries were filled (only those are cleared next
    // frame), the colour pixel each depth pixel shows (-1: none, black) and the depth in
    // millimetres handed over by the frame run. Colours are converted from NV12 only for
    // the pixels read, so no RGB copy of the colour image is kept.
    std::vector<REG_DEPTH_TO_RGB_MAP> pstDepthToRgbMap;
    std::vector<int32_t> piFilledRgbIndex;
    uint32_t uiFilledRgbCnt = 0;
    std::vector<int32_t> piProjectedRgbIndex;
    std::vector<uint16_t> pusDepthMM;
} REG_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
