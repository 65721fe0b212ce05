// The single-frequency pipeline: for every output pixel of one frequency slot, the
// amplitude and depth of its phase-difference pair, and in the same pass the corrections
// that are additive in depth units (wiggling, fixed-pattern phase noise, temperature and
// manual offset), with negative results wrapped up by whole periods and counted in the
// pixel's flags.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"

namespace NAMESPACE_CORR {

// The correction inputs of one frequency, all in depth units. Absent corrections are
// neutral: the ten-entry zero table from 0 mm, the zero image and zero offsets.
typedef struct SFreqCorrTables {
    const int32_t* piWigLUT = nullptr;  // error per millimetre of raw depth
    int32_t iWigLUTLen = 0;             // entries, at least 1
    int32_t iWigLUTStartMM = 0;         // raw depth of entry 0, mm
    const int32_t* piFPPNErrImage = nullptr;  // one error per output pixel
    int32_t iTempOffsetLSB = 0;
    int32_t iManualOffsetLSB = 0;
    // Kept for the second wiggling correction after fusion, or null: the wiggling error of
    // every pixel, and (for the fusion base frequency) its raw depth.
    int32_t* piWigErrImage = nullptr;
    int32_t* piBaseFreqDepth = nullptr;
} SP_CORR_TABLES;

typedef struct SFreqPipelineInputParas {
    const int32_t* piAtan2Lut = nullptr;  // the arctangent table; null until it is built
    const int16_t* psPhaseDiff[2] = {};   // D31, D42 over the input image
    uint16_t usInWidth = 0;
    uint16_t usInHeight = 0;
    uint16_t usOutWidth = 0;
    uint16_t usOutHeight = 0;
    // Digital binning: output column x reads input column 2x.
    BBOOL bSkipInvalidDigitalBinningCols = 0;
    // Mirroring: the input index of every output pixel (binning included), or null.
    const int32_t* piOut2PhaseMap = nullptr;
    // De-motion-blur marks over the input image (1 = blurred), or null.
    const uint8_t* pucPhaseMarks = nullptr;
    uint8_t ucFreqID = 0;
    float fUnitOfDepth = 0;  // millimetres per depth unit
    SP_CORR_TABLES stTables;
} SP_INPARAS;

typedef struct SFreqPipelineOutputParas {
    int32_t* piOutDepth = nullptr;  // depth units, >= 0
    uint16_t* pusOutAmp = nullptr;
    FLAG_PIXEL* pcOutFlag = nullptr;
} SP_OUTPARAS;

// Runs the pass; returns the run's failure bits (0 on success) and leaves the outputs
// unwritten on failure.
uint32_t SP_RunSFreqPipeline(const SP_INPARAS& stIn, const SP_OUTPARAS& stOut);

}  // namespace NAMESPACE_CORR
