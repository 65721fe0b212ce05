// The single-frequency pipeline: for every output pixel of one frequency slot, the
// amplitude and depth of its phase-difference pair, and in the same pass the corrections
// that are additive in depth units (wiggling, fixed-pattern phase noise with the calibrated
// offset, temperature and manual offset), with negative results wrapped up by whole
// periods and counted in the pixel's flags. CRR_CorrectRawDepthLSB is the scalar reference
// of the corrections; the vector steps give the same bits.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Correct/zeaCorrect_Corr.h"
#include "vc_TofCorrPostprocCode/PhaseFilter/zeaPhaseDiffProcess_Corr.h"

namespace NAMESPACE_CORR {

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
    CRR_FREQ_CORR stCorr = {};  // the frequency's corrections (neutral ones when absent)
} SP_INPARAS;

typedef struct SFreqPipelineOutputParas {
    int32_t* piOutDepth = nullptr;  // depth units, >= 0
    uint16_t* pusOutAmp = nullptr;
    FLAG_PIXEL* pcOutFlag = nullptr;
} SP_OUTPARAS;

// Runs the pass; returns the run's failure bits (0 on success) and leaves the outputs
// unwritten on failure.
uint32_t SP_RunSFreqPipeline(const SP_INPARAS& stIn, const SP_OUTPARAS& stOut);

// The phase differences of stPdp (a call PDP_PreparePhaseDiff accepted) and the pass in one
// sweep: with the direct and binned layouts each row's depth is computed as soon as the
// phase-difference pass finishes the row, while it is still in cache, instead of after a
// pass over the whole images (written all the same unless stPdp.bRowsOnly); the mirrored
// layout runs the two in turn. Reads the phase differences from stPdp's images (stIn's are
// ignored). Returns what SP_RunSFreqPipeline returns; on failure only the differences and
// their marks are made.
uint32_t SP_RunWithPhaseDifferences(PDP_INOUTPARAS& stPdp, const SP_INPARAS& stIn, const SP_OUTPARAS& stOut);

// The raw depth (LSB, before any correction) the pass computes for output pixel (x, y),
// read through the same layout; false outside the image or without inputs.
bool SP_RawDepthAt(const SP_INPARAS& stIn, int x, int y, int32_t* piRaw);

}  // namespace NAMESPACE_CORR
