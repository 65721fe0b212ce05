// Input pre-processing of every frame: locating the sub-frames and their embedded data,
// decoding it, choosing the valid background, detecting working-mode changes, arbitrating
// the maximum frequency, mapping frequencies to calibration slots, refreshing the
// coordinate maps and module pre-calculations, and preparing the samples.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"

namespace NAMESPACE_CORR {

// Frames in a row on which a differing embedded maximum frequency must be read before it
// replaces the one in use: a single glitched frame never switches the frequency source.
inline constexpr int32_t PRE_MAX_FREQ_CONFIRM_FRAMES = 3;

// The frame-independent part, run by init after the calibration loaded: the real-frequency
// table (from the calibrated maximum frequency, else the sensor's default 960 MHz), the
// frame model of the fixed frequencies and, with fixed frame parameters, the coordinate
// maps and module pre-calculations. Sets CORR_INIT_ABNORMAL_INVALID_COOR_MAP or
// CORR_INIT_FAIL_MODULE_INIT_PRECALC.
void PRE_InitFrameModel(GLB_BUFFERS& stGlb, uint32_t* puiInitSuccFlag, uint32_t* puiInitAbnormalFlag,
                        uint8_t ucEnableLogFile);

// Per-frame initialisation; leaves the run's failure bits set when the frame cannot run.
void PRE_InitEachFrame(GLB_BUFFERS& stGlb, CORR_INDATAS& stInDatas, CORR_OUTDATAS& stOutDatas,
                       uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

// Stores this frame's output size and working status as the previous frame's, for the
// change detection of the next frame.
void PRE_StoreFrameStatus(GLB_FIX_VARS& stFix);

// The working calibration slot of each frame frequency: the first slot whose init frequency
// (rounded up to whole MHz) equals the frame frequency rounded the same way, else the
// frequency's own slot. False when a frequency could not be mapped.
bool PRE_MapFreqsToCaliSlots(GLB_FIX_VARS& stFix);

}  // namespace NAMESPACE_CORR
