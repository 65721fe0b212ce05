// Phase-difference processing (module PDP): the two phase-difference images of a frequency
// slot, D31 = phase 1 - phase 3 and D42 = phase 4 - phase 2 (two-phase frames use the
// phase reference image instead of phases 3 and 4), and their 3 x 3 mean filter that never
// mixes pixels of different 40-column calibration groups and leaves the calibrated bad
// pixels out of the neighbourhoods they fall in.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Correct/zeaCorrectBP_Glb.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectPhaseFPPN_Glb.h"
#include "vc_TofCorrPostprocCode/PhaseFilter/zeaPhaseDiffProcess_State.h"

namespace NAMESPACE_CORR {

enum PDP_SUCCESS_FLAG : uint32_t {
    PDP_SUCCESS = 0,
    PDP_FAIL_INVALID_INPUT_IMG = 1,
    PDP_FAIL_INVALID_INPARA = 2,
    PDP_FAIL_INVALID_THIS_GLB_BUFFER = 4,
    PDP_FAIL_INVALID_GLB_VARS_POINTER = 8,
    PDP_FAIL_INVALID_IN_PHASE_IMG = 16,
    PDP_FAIL_INVALID_INSIZE = 32,
    PDP_FAIL_INVALID_ALLOCAT_BUFFER = 64,
    PDP_FAIL_INVALID_PHASE_DIFF_BUFFER = 128,
    PDP_FAIL_INVALID_INIT_ONCE = 256,
    PDP_FAIL_INVALID_CALC_PHASE_DIFF = 512,
    PDP_FAIL_INVALID_PHASE_DIFF_FILTER = 1024,
};

enum PDP_ABNORMAL_FLAG : uint32_t {
    PDP_ABNORMALS_NONE = 0,
    PDP_ABNORMALS_INVALID_PHASE_EDGE_FLAG = 4,
};

typedef struct PDPInputOutputParas {
    PDP_GLB_BUFFERS* pThisGlbBuffer = nullptr;
    const PHASE_FPPN_GLB_BUFFERS* pGlbBuffer_PhaseFPPN = nullptr;  // two-phase frames only
    const uint16_t* pusPhases[4] = {};
    int16_t* psPhaseDiff[2] = {};  // D31, D42; input size
    uint16_t usWidth = 0;          // input size
    uint16_t usHeight = 0;
    uint16_t usOutWidth = 0;       // output width (half the input with digital binning)
    uint8_t ucFreqID = 0;
    uint8_t ucModFreqsNum = 0;
    uint8_t ucDepthPhaseNum = 0;
    BBOOL bThisWorkStatusChanged = 0;
    CORR_PIXEL_PHASE_MODE ePixelPhaseMode = CORR_PIXEL_PHASE_MODE_OFF;
    CORR_PIXEL_MIRROR_MODE ePixelMirrorMode = CORR_PIXEL_MIRROR_OFF;
    int32_t eCaliBinningMode = CORR_PIXEL_BINNING_OFF;
    // The calibrated bad pixels the mean leaves out: the output's bad-pixel class image
    // (bit BP_KIND_DEPTH_AMP marks a pixel bad in depth) or null for none, the version of
    // that image (a change rebuilds the mask), and where each output pixel reads its phase
    // differences, as the depth pass reads them.
    const uint8_t* pucBadPixelFlag = nullptr;
    uint32_t uiBadPixelFlagVersion = 0;
    uint16_t usOutHeight = 0;
    const int32_t* piOut2PhaseMap = nullptr;  // mirrored read-out: input index per output pixel
    BBOOL bBinnedColumns = 0;                 // digital binning: output column x reads input column 2x
    // The slot's flag image (output size, may be null): ucIsDepthAbnormal is set on every
    // pixel one of whose phase samples was clipped (see PDP_MarkClippedSamples).
    FLAG_PIXEL* pstFlag = nullptr;
    uint32_t uiAbnormalFlag = 0;  // PDP_ABNORMAL_FLAG bits of the last call
    // With a row sink (PDP_RunPhaseDiff): the finished rows go to the sink only and the
    // phase-difference images are left as they were, when nothing reads them afterwards.
    BBOOL bRowsOnly = 0;
} PDP_INOUTPARAS;

// Sizes the working sets for iFreqs frequencies of input rows iWidth wide; returns the
// bytes. They hold rows only (a ring and column sums per band), so the height does not
// size them; the bad-pixel mask, which does depend on it, is sized when it is built.
uint32_t PDP_AllocateDynGlbBuffers(PDP_GLB_BUFFERS& stPDP, int iWidth, int iFreqs);
void PDP_ReleaseDynBuffers(PDP_GLB_BUFFERS& stPDP);

// The phase-edge flag of every input column from the output-to-calibration map: column i
// reads output column i (i / 2 with digital binning, mirrored left/right when the image
// is), whose calibration column c gives the group c / 40 (c doubled for 2 x 2 calibration
// binning). False without map or buffers.
bool PDP_BuildPhaseEdgeFlags(PDP_GLB_BUFFERS& stPDP, int iInWidth, int iOutWidth, CORR_PIXEL_MIRROR_MODE eMirror,
                             int32_t eCaliBinningMode);

// The bad-pixel mask of the input and the list of pixels whose 3 x 3 window holds a bad
// pixel, from the output's bad-pixel flags of stParas (every index taken from the map or
// the output size is checked against the input). Empty when there is none.
void PDP_BuildBadPixelMask(PDP_GLB_BUFFERS& stPDP, const PDP_INOUTPARAS& stParas);

// The 12-bit converter's ends: a sample at either holds a value the pixel's charge went
// beyond.
inline constexpr uint16_t PDP_SAMPLE_FLOOR = 0;
inline constexpr uint16_t PDP_SAMPLE_CEILING = 4095;

// Sets ucIsDepthAbnormal in stParas.pstFlag on every output pixel whose input pixel has a
// clipped sample (at PDP_SAMPLE_FLOOR, or at PDP_SAMPLE_CEILING or above) in one of the
// phases its differences take (four, or the first two of two-phase frames, whose other
// term is the calibrated reference); other bits and pixels stay as they
// are (with raw marks of PDP_MarkRawClippedSamples for the slot, those mark). The phase
// differences of such a pixel are not those of its light, so its depth is
// wrong by an amount that depends on the phase (millimetres to centimetres), and the
// confidence of both libraries drops it to 0. The flag is the only mark: the auto
// exposure's ucIsSaturation keeps its own meaning and statistics.
void PDP_MarkClippedSamples(const PDP_INOUTPARAS& stParas);

// Use cases with background phases, before the pre-processing subtracts the background:
// marks the input pixels of frequency slot iSlot one of whose iPhases raw phases is clipped,
// for this frame's PDP_MarkClippedSamples and PDP_PhaseDiffProcess of the slot, which then
// read these marks instead of the (changed) samples.
void PDP_MarkRawClippedSamples(PDP_GLB_BUFFERS& stPDP, int iSlot, const uint16_t* const pusPhases[4], int iPhases,
                               int iPixels);
// At the start of every frame: no slot has raw marks until PDP_MarkRawClippedSamples.
void PDP_ForgetRawClippedSamples(PDP_GLB_BUFFERS& stPDP);

// Phase differences of the slot, then the mean filter when it is on and the flags exist,
// with the clipped-sample marks of PDP_MarkClippedSamples made in the same pass.
// Near calibrated bad pixels the mean takes only the good samples of the window.
// PDP_PreparePhaseDiff followed, on success, by PDP_RunPhaseDiff without a sink.
uint32_t PDP_PhaseDiffProcess(PDP_INOUTPARAS& stParas, uint8_t ucEnableLogFile);

// Everything of PDP_PhaseDiffProcess before its pass over the pixels: the phase-edge flags
// when due, the checks of the inputs, the bad-pixel mask when its flags changed. Returns the
// failure bits (0: ready for PDP_RunPhaseDiff). Without working sets for a filter that is on
// it computes the unfiltered differences and their marks all the same, and fails.
uint32_t PDP_PreparePhaseDiff(PDP_INOUTPARAS& stParas);

// Receives each finished row y of both phase-difference images (input row y, filtered
// when the filter is on) on the thread that made it, rows of one band in ascending order,
// after the clipped-sample marks of output row y. Several threads call it at once for
// different rows. With bRowsOnly the rows are valid only during the call.
typedef struct PDPRowSink {
    void (*pfnRow)(void* pContext, int y, const int16_t* psD31, const int16_t* psD42);
    void* pContext;
} PDP_ROW_SINK;

// The pass over the pixels of a call PDP_PreparePhaseDiff accepted, each finished row
// handed to pstSink (may be null) while it is still in cache: a consumer of the rows then
// needs no second pass over the images.
void PDP_RunPhaseDiff(PDP_INOUTPARAS& stParas, const PDP_ROW_SINK* pstSink);

}  // namespace NAMESPACE_CORR
