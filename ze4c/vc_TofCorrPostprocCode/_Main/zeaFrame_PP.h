// What one run of the post-processing library hands its modules: the images of the frame
// as the run resolved them (the caller's, or the handle's scratch images in their place),
// the processing region and the depth information.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofPostProc.h"

namespace NAMESPACE_PP {

// Outcome of one module step.
enum PP_MODULE_RESULT : int32_t {
    PP_MODULE_DONE = 0,    // the step changed the images as it should
    PP_MODULE_ABSENT = 1,  // the module is not part of this build: images untouched
    PP_MODULE_FAILED = 2,  // the step could not run on these inputs: images untouched
};

typedef struct PostProc_DepthFrame {
    uint16_t* pusDepth = nullptr;      // depth in depth units, processed in place
    uint16_t usWidth = 0;
    uint16_t usHeight = 0;
    const uint16_t* pusAmp = nullptr;  // null when the frame has no usable amplitude
    uint8_t* pucConfidence = nullptr;  // always present (scratch when the frame has none)
    uint8_t* pucFlag = nullptr;        // always present (scratch when the frame has none)
    float* pfPointCloud = nullptr;     // null when no point cloud is wanted
    OUT_IMAGE_DATA_TYPE ePointCloudType = OIMG_DTYPE_PC32F;
    RECT16S stRegion{};  // normalised: left <= right, top <= bottom
    uint8_t ucModFreqsNum = 0;
    PP_DEPTH_INFO* pstDepthInfo = nullptr;
} PP_DEPTH_FRAME;

typedef struct PostProc_GrayFrame {
    uint16_t* pusGray = nullptr;
    uint16_t usWidth = 0;
    uint16_t usHeight = 0;
    const uint16_t* pusGuideDepth = nullptr;  // depth guiding the gray filter; null when absent
} PP_GRAY_FRAME;

}  // namespace NAMESPACE_PP
