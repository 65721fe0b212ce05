// Records of the input pre-processing that other modules read: the output-to-calibration
// coordinate map, the relation of the calibration's pixel mode to the working one, and the
// decoded embedded data of one sub-frame.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace NAMESPACE_CORR {

inline constexpr int CORR_MAX_WIDTH = 640;
inline constexpr int CORR_MAX_HEIGHT = 480;

// Output-to-calibration coordinate map: the calibration column of every output column and
// the calibration row of every output row. With binning in x (iRoiXMapTimes = 2) the left
// columns of the binned pairs come first (entries 0 .. W-1), then the right ones (W .. 2W-1);
// rows likewise.
typedef struct CoordinateMap_Out2Cali {
    int32_t iRoiXMapUnitLen;
    int32_t iRoiYMapUnitLen;
    int32_t iRoiXMapTimes;
    int32_t iRoiYMapTimes;
    int32_t iRoiXMapLUT[CORR_MAX_WIDTH];
    int32_t iRoiYMapLUT[CORR_MAX_HEIGHT];
} COOR_MAP_OUT2CALI;

// How the calibration's read-out relates to the working one. Every mode but a match
// means the pixel-based calibration cannot be used.
enum CALI_CORR_PIXEL_MODE : int32_t {
    CALI_CORR_DISMATCH = 0,
    CALI_CORR_RR_ONLY = 1,        // both windowed the same way
    CALI_CORR_BINNING_ONLY = 2,   // both binned the same way
    CALI_CORR_FULL_OFF = 3,       // both full resolution
    CALI_FULL_OFF_ONLY = 4,       // full-resolution calibration, windowed or binned working mode
};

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
