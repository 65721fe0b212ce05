// De-motion-blur (module DMB, off by default): in four-phase frames, pixels whose phase
// pairs disagree because the scene moved between sub-frames are marked, and their first
// two phases are rebuilt from the other two and a running per-pixel mid level.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/DeMotionBlur/zeaDeMotionBlur_State.h"

namespace NAMESPACE_CORR {

enum DMB_SUCCESS_FLAG : uint32_t {
    DMB_SUCCESS = 0,
    DMB_FAIL_INVALID_INPUT_IMG = 1,
    DMB_FAIL_INVALID_INPARA = 2,
    DMB_FAIL_INVALID_THIS_GLB_BUFFER = 4,
    DMB_FAIL_INVALID_GLB_VARS_POINTER = 8,
    DMB_FAIL_INVALID_IN_IMG = 16,
    DMB_FAIL_INVALID_INSIZE = 32,
    DMB_FAIL_INVALID_ALLOCAT_BUFFER = 64,
    DMB_FAIL_INVALID_DE_MOTION_BLUR_BUFFER = 128,
    DMB_FAIL_INVALID_INIT_ONCE = 256,
    DMB_FAIL_INVALID_CALC_PHASE_MEAN = 512,
    DMB_FAIL_INVALID_MOTION_BLUR_MARKS = 1024,
    DMB_FAIL_INVALID_DE_MOTION_BLUR = 2048,
    DMB_FAIL_INVALID_PHASE_OFFSET_FLAG = 4096,
};

typedef struct DMB_Input_Output_Paras {
    DMB_GLB_BUFFERS* pThisGlbBuffer = nullptr;
    uint16_t* pusPhases[4] = {};       // the slot's phase sub-frames, rewritten where blurred
    const uint16_t* pusBg = nullptr;   // the first background sub-frame, or null
    uint16_t usWidth = 0;              // input size
    uint16_t usHeight = 0;
    uint8_t ucFreqID = 0;
    uint8_t ucModFreqsNum = 0;
    uint8_t ucDepthPhaseNum = 0;
    BBOOL bThisWorkStatusChanged = 0;
} DMB;

// Sizes the mid-level and mark images for iWidth x iHeight input and starts the module
// afresh (a new first-frame mid level); returns the bytes.
uint32_t DMB_AllocateDynGlbBuffers(DMB_GLB_BUFFERS& stDMB, int iWidth, int iHeight);
void DMB_ReleaseDynBuffers(DMB_GLB_BUFFERS& stDMB);

// Marks (into the module's mark image) and corrects one frequency slot; nothing when the
// module is off. The per-pixel pass runs as stLoop says (threads, vector steps of 8 pixels
// with the scalar routine as reference and tail); the results never depend on it.
uint32_t DMB_DeMotionBlurProcess(DMB& stParas, uint8_t ucEnableLogFile,
                                 const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

}  // namespace NAMESPACE_CORR
