// Registration of a colour camera's image to the depth image: every depth pixel gets the
// colour of the point it sees. The pixel is back-projected with its depth through the ToF
// camera's intrinsics, moved into the colour camera's frame by the calibration's rigid
// transform and projected with the colour camera's intrinsics; of depth pixels that land
// on the same colour pixel, one more than 200 mm behind another is hidden (black). Without
// switch, depth or calibration the colour image is only resampled to the depth geometry.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/Registration/zeaRegistration_Glb.h"

namespace NAMESPACE_CORR {

// Read-out of the working image.
typedef struct RegSensorStatus {
    uint16_t usPixelRoiStartX;
    uint16_t usPixelRoiStartY;
    uint8_t ucPixelLowResoStepX;
    uint8_t ucPixelLowResoStepY;
    int32_t ePixelBinningMode;  // CORR_PIXEL_BINNING_MODE
    int32_t ePixelMirrorMode;   // CORR_PIXEL_MIRROR_MODE
} REG_SENSOR_STATUS;

typedef struct REGInputParas {
    REG_GLB_BUFFERS* pThisGlbBuffer;
    const uint8_t* pucYuvImg;  // NV12: usRgbWidth x usRgbHeight luma bytes, then Cb, Cr pairs at half resolution
    const uint16_t* pusDepth;  // millimetres per output pixel (0: no measurement), or null
    BBOOL bDepthIsRadial;      // the depth is the distance along the pixel's ray, not along the axis
    uint16_t usWidth;          // output size
    uint16_t usHeight;
    uint16_t usRgbWidth;  // REG_RGB_WIDTH x REG_RGB_HEIGHT
    uint16_t usRgbHeight;
    uint16_t usTofCaliWidth;  // the calibration grid the ToF intrinsics refer to (mirroring)
    uint16_t usTofCaliHeight;
    REG_SENSOR_STATUS stSensorStatus;
} REG_INPARAS;

typedef struct REGOutputParas {
    uint8_t* pucRgbImg;  // RGB888, usWidth x usHeight x 3 bytes
} REG_OUTPARAS;

// Sizes the module's buffers for a usWidth x usHeight output (the map and the RGB image are
// colour-sized). Returns the bytes held; 0 when memory runs out (nothing is kept then).
uint32_t REG_AllocateDynGlbBuffers(REG_GLB_BUFFERS& stBlock, int iWidth, int iHeight);
void REG_ReleaseDynBuffers(REG_GLB_BUFFERS& stBlock);

// Applies the switch: switching on allocates the buffers (when missing) and has the
// matrices prepared again on the next run; switching off frees them. *puiDynBytes follows
// the bytes held. An allocation failure leaves the module off.
void REG_SetEnable(REG_GLB_BUFFERS& stBlock, BBOOL bEnable, int iWidth, int iHeight, uint32_t* puiDynBytes);

// One frame: per-frame checks, preparation of the matrices, colour conversion and
// registration (or the resampled copy). Returns REG_SUCCESS_FLAG bits; 0 only when the
// registration itself succeeded.
uint32_t REG_RunRegistration(const REG_INPARAS* pstIn, REG_OUTPARAS* pstOut);

// ---------------------------------------------------------------------------------------
// The pieces, exposed for tests and the benchmark
// ---------------------------------------------------------------------------------------

// NV12 to RGB888 with the first colour matrix (Y without offset, U = Cb - 128, V = Cr -
// 128, each channel truncated toward zero and clamped to 0 ... 255).
void REG_ConvertNV12ToRGB(const uint8_t* pucYuv, uint8_t* pucRgb, int iWidth, int iHeight, const IP_LOOP_CFG& stLoop);

// The NV12 colour image as RGB888 sampled at the working pixel grid (window start,
// read-out steps and binning), the steps shrunk so that every sample lies inside the
// colour image.
void REG_OutputOrgRgbImg(const uint8_t* pucYuv, int iRgbWidth, int iRgbHeight, uint8_t* pucOut, int iWidth,
                         int iHeight, const REG_SENSOR_STATUS& stStatus);

// The prepared projection of one output image: colour pixel (a, b, c) of depth pixel
// (x, y) with depth d is d * (col[x] + row[y]) - offset, per component. With radial depth
// d is first divided by the length of the ray K_tof^-1 (cx, cy, 1), kept likewise.
typedef struct REGProjection {
    const float* pfColA[3];  // per output column
    const float* pfRowA[3];  // per output row
    const float* pfColRay[3];
    const float* pfRowRay[3];
    float fOffset[3];
    BBOOL bDepthIsRadial;
    int iWidth;
    int iHeight;
    int iRgbWidth;
    int iRgbHeight;
} REG_PROJECTION;

// The colour pixel index (v * iRgbWidth + u) of every depth pixel, or -1 where it has none:
// depth 0, a point at or behind the colour camera, a projection outside the colour image
// or a non-finite one. u = trunc(a / c + 0.5), v = trunc(b / c + 0.5). The scalar routine
// is the reference; the vector loop gives the same indices.
void REG_ProjectDepth(const REG_PROJECTION& stProj, const uint16_t* pusDepth, int32_t* piRgbIndex,
                      const IP_LOOP_CFG& stLoop);

}  // namespace NAMESPACE_CORR
