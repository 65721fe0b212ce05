// Auto exposure: proposes the integration time of the next frames from the block
// statistics of this frame, one proposal from the phase images and the amplitude (phase
// integration time), one from the gray image (gray and background integration time),
// each limited and smoothed by a moving mean of the last five proposals.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/AutoExposure/zeaAutoExposure_Glb.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectBP_Glb.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"

namespace NAMESPACE_CORR {

enum AE_SUCCESS_FLAG : uint32_t {
    AE_SUCCESS = 0,
    AE_FAIL_INVALID_INPUT_IMG = 1,
    AE_FAIL_INVALID_INPARA = 2,
    AE_FAIL_INVALID_THIS_GLB_BUFFER = 4,
    AE_FAIL_INVALID_GLB_VARS_POINTER = 8,
    AE_FAIL_INVALID_IN_PHASE_IMG = 16,
    AE_FAIL_INVALID_IN_AMP_IMG = 32,
    AE_FAIL_INVALID_IN_GRAY_IMG = 64,
    AE_FAIL_INVALID_INSIZE = 128,
    AE_FAIL_INVALID_BLOCK_SIZE = 256,
    AE_FAIL_INVALID_BLOCK_NUM = 512,
    AE_FAIL_INVALID_BLOCK_START = 1024,
    AE_FAIL_INVALID_ALLOCAT_BUFFER = 2048,
};

enum AE_ABNORMAL_FLAG : uint32_t {
    AE_NORMAL = 0,
    AE_ABNORMAL_INVALID_GLB_BUFFER_BP = 1,
    AE_ABNORMAL_INVALID_ROI_INSIZE = 2,
};

inline constexpr uint16_t AE_MIN_INT_TIME_US = 50;
inline constexpr uint16_t AE_MAX_INT_TIME_US = 2000;

typedef struct AEInputParas_Phase {
    AE_GLB_BUFFERS* pThisGlbBuffer;
    BP_GLB_BUFFERS* pGlbBuffer_BP;  // repairs the bad pixels of the phase mean (may be null)
    const uint16_t* pusPhases[4];   // the measured frequency's phase images, ucPhaseNum of them
    uint8_t ucPhaseNum;             // 2 or 4
    const uint16_t* pusAmp;
    const FLAG_PIXEL* pstFlag;      // may be null: no pixel is left out
    uint16_t usWidth;               // output size
    uint16_t usHeight;
    GLB_WORK_SENSOR_STATUS stSensorStatus;
    BBOOL bThisWorkStatusChanged;
    uint16_t usCurrExposureTimeUS_Phase;  // of the measured frequency
} AE_INPARAS_PHASE;

typedef struct AEInputParas_Gray {
    AE_GLB_BUFFERS* pThisGlbBuffer;
    const uint16_t* pusGray;
    const uint16_t* pusAmp;
    FLAG_PIXEL* pstFlag;  // ucIsSaturation is marked here
    uint16_t usWidth;
    uint16_t usHeight;
    GLB_WORK_SENSOR_STATUS stSensorStatus;
    CORR_PIXEL_GRAYBG_MODE eGrayValueMode;
    uint16_t usCurrExposureTimeUS_Gray;
} AE_INPARAS_GRAY;

// The module block with its phase-mean image for a iWidth x iHeight output; null when
// memory runs out.
std::unique_ptr<AE_GLB_BUFFERS> AE_AllocateFixBuffers(int iWidth, int iHeight);

// The block layout of the ROI on a iWidth x iHeight output read with the given status:
// blocks of 40 sensor pixels (fewer output pixels with steps or binning), centred in the
// ROI. A ROI without area becomes the whole image (AE_ABNORMAL_INVALID_ROI_INSIZE in
// *puiAbnormal). More blocks than the layout holds (small blocks of large read-out steps)
// are merged by growing the blocks until they fit. AE_FAIL_* bits.
uint32_t AE_SetBlock(AE_GLBVAR& stVars, int iWidth, int iHeight, const GLB_WORK_SENSOR_STATUS& stStatus,
                     uint32_t* puiAbnormal);

// Clamps a proposal to 50 ... 2000 us: in the short-time form as it is, otherwise at the
// nearest multiple of 50.
uint16_t AE_LimitIntTime(int32_t iIntTimeUS, bool bShortTime);

// The moving mean of the last five proposals; a proposal of 50 us or less resets it and
// gives 50.
uint16_t AE_FilterIntTime(AE_INTFILTER& stFilter, uint16_t usIntTimeUS);

// The proposals. Each clears *pbUpdateIntTime, sets *pusNextIntTimeUS to the current time,
// and with auto exposure on proposes a time that differs from it by more than 20 us.
uint32_t AE_AutoExposureTimeOfPhase(const AE_INPARAS_PHASE* pstIn, BBOOL* pbUpdateIntTime, uint16_t* pusNextIntTimeUS);
uint32_t AE_AutoExposureTimeOfGray(const AE_INPARAS_GRAY* pstIn, BBOOL* pbUpdateIntTime, uint16_t* pusNextIntTimeUS);

}  // namespace NAMESPACE_CORR
