// The decoded embedded data of one sub-frame. (The coordinate map and the pixel-mode
// relation that pre-processing computes are shared records of the correction modules.)
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace NAMESPACE_CORR {

// Bytes of the ZEF4471's embedded status block.
inline constexpr int PRE_EBD_BLOCK_BYTES = 116;

// Values decoded from one embedded status block.
typedef struct PreProcess_EmbeddedValues {
    int32_t iMaxFreqMHZ;         // PLL frequency, MHz
    float fModFreqMHZ;           // modulation frequency, MHz; 0 when the block names none
    uint16_t usIntTimeUS;        // integration time, us
    uint16_t usTSensorCode;      // 12-bit sensor thermometer code
    float fTDriverDEG;           // driver temperature, degrees C
    uint16_t usRoiStartX;
    uint16_t usRoiStartY;
    uint8_t ucStepX;             // a step of 0 is the sensor's largest, 32
    uint8_t ucStepY;             // halved with binning in y
    CORR_PIXEL_MIRROR_MODE eMirrorMode;
    CORR_PIXEL_PHASE_MODE ePhaseMode;
    uint16_t usFrameID;
    BBOOL bAllZero;              // every byte of the block is 0
} PRE_EBD_VALUES;

}  // namespace NAMESPACE_CORR
