// Bad pixels: the calibrated lists of bad points, rows and columns become a flag image of
// the output (moved into the working read-out window when the calibration covers the
// full sensor), and each listed pixel of an image is replaced by the median of its good
// neighbours on the nearest ring that has any. Only the listed pixels are touched.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectBP_Glb.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"

namespace NAMESPACE_CORR {

typedef struct BPCorrectInputParas {
    BP_GLB_BUFFERS* pThisGlbBuffer;
    uint16_t usWidth;  // output size
    uint16_t usHeight;
    int32_t iImageType;  // BP kind: 1 depth or amplitude, 2 gray or background (a bit set, 1 ... 3)
    GLB_WORK_SENSOR_STATUS stSensorStatus;
    BBOOL bThisWorkStatusChanged;
    BBOOL bEnableCalcCostTime;
} BP_INPARAS;

typedef struct BPDebugInfo {
    float fCostTimeMS_Total;
    float fCostTimeMS_CreateFlag;
    float fCostTimeMS_Correct;
} BP_DEBUG_INFO;

// Sizes the flag image for a iWidth x iHeight output, zero-filled. False when memory runs out.
bool BP_AllocateDynBuffers(BP_GLB_BUFFERS& stBlock, int iWidth, int iHeight);

// Clears the per-frame switch, so the next work-status change rebuilds the flag image once
// in that frame however many images are corrected.
void BP_InitEachFrame(BP_GLB_BUFFERS& stBlock);

// Builds the flag image and the working lists from the calibration lists: a point sets its
// pixel, a row its whole row, a column its whole column (classes ORed where they meet).
// With a full-sensor calibration (CALI_FULL_OFF_ONLY) each coordinate is moved into the
// working window and dropped when the window skips it. Entries outside the image are
// dropped. BP_FAIL_* bits, 0 on success.
uint32_t BP_CreateBPFlagImg_V3(BP_GLB_BUFFERS& stBlock, int iWidth, int iHeight,
                               const GLB_WORK_SENSOR_STATUS& stSensorStatus);

// Replaces, for image kind iKind, every listed pixel that is bad in that kind (points,
// then rows, then columns): by the median of the pixels not bad in that kind in the 3 x 3
// square around it, else on the 5 x 5 outline, else on the 7 x 7 outline (for the radius
// 1), else it keeps its value. The row repairs have a vector path (six good neighbours);
// stLoop's scalar path is the reference.
void BP_CorrectByNormal(uint16_t* pusImage, const BP_GLB_BUFFERS& stBlock, int iWidth, int iHeight, int iKind,
                        const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

// The per-call entry: checks, one-time initialisation, flag image build on a work-status
// change, correction. Any failure bit leaves the image unchanged. pstDebugInfo may be null.
uint32_t BP_CorrectBadPoints(uint16_t* pusImage, const BP_INPARAS* pstInParas, BP_DEBUG_INFO* pstDebugInfo);

// The flag image the correction of this call would use, built or rebuilt as the
// correction would (checks, one-time initialisation, work-status change), without
// correcting an image; *puiVersion gets a number that changes at every rebuild. Null when
// the module is off, failed its checks or has no bad pixel in the image.
const uint8_t* BP_PrepareFlagImg(const BP_INPARAS* pstInParas, uint32_t* puiVersion);

// True when a working read-out status can be used to move coordinates: window start on
// the sensor, steps of 1 up to the sensor size, known binning and mirror modes.
bool BP_IsSensorStatusValid(const GLB_WORK_SENSOR_STATUS& stStatus);

}  // namespace NAMESPACE_CORR
