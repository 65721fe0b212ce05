// The ZEF4471's embedded status block: packing it from the way it arrives beside a
// sub-frame, and decoding frequencies, integration time, temperatures, read-out window,
// mirroring, phase mode and frame counter from it.
//
// Sensor temperature: the 12-bit thermometer code is code = round((T + 40) * 16), clamped to
// 0 .. 4095, so T in degrees C = code / 16 - 40 (0.0625 degrees per code, -40 .. 215.9375).
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/PreProcess/zeaPreProcess_Types.h"

namespace NAMESPACE_CORR {

// Byte offsets of the fields read from the block.
enum PRE_EBD_OFFSET : int32_t {
    PRE_EBD_ANA_CONFIG = 0,        // uint32: pll_prediv bits 13-14, pll_fbdiv bits 16-22
    PRE_EBD_DEPTH_MAP_CNT = 4,     // uint16 frame counter
    PRE_EBD_PHASE_CTRL1 = 17,      // seq_work_mode bits 0-3
    PRE_EBD_SEQ_INT_DUTY = 19,     // uint16 integration time code
    PRE_EBD_SEQ_CTRL2 = 21,        // seq_mod_freq bits 0-3, seq_mode_freq_sel bits 4-6
    PRE_EBD_X_START = 26,          // uint16
    PRE_EBD_X_STEP = 29,           // uint8
    PRE_EBD_Y_START = 30,          // uint16
    PRE_EBD_Y_STEP = 34,           // uint8
    PRE_EBD_MIRROR_CONFIG = 35,    // v_mirror bit 0, h_mirror bit 1
    PRE_EBD_TSENSOR_DATA = 36,     // uint16: tsensor_data bits 0-11
    PRE_EBD_MIXDRV_OUTMODE = 40,   // out_mode bits 5-7
    PRE_EBD_SPI_RX_BUFFER = 52,    // 64 bytes; 32-33 driver temperature, 34-35 reference clock
};

// The sensor's PLL frequency when its reference clock reads as zero, MHz.
inline constexpr int32_t PRE_DEFAULT_MAX_FREQ_MHZ = 960;

// Degrees C of a sensor thermometer code (code / 16 - 40).
inline float PRE_TSensorCodeToDEG(float fCode) { return fCode / 16.0f - 40.0f; }

// Writes the 116-byte block of one sub-frame from its embedded data of uiEbdBytes bytes.
// With CORR_ADDINFO_AFTER_IMG each byte is the low byte of one 16-bit word, byte-swapped and
// shifted first like the samples when ucSwap is 1; otherwise the bytes are taken as they
// are. Bytes the embedded data does not reach are 0.
void PRE_PackEbdBlock(const char* pcEbd, uint32_t uiEbdBytes, CORR_EBD_TYPE eType, uint8_t ucSwap, uint8_t ucShift,
                      uint8_t pucBlock[PRE_EBD_BLOCK_BYTES]);

// Decodes a packed block. eBinning halves the row step of the binning modes 2..4.
PRE_EBD_VALUES PRE_DecodeEbdBlock(const uint8_t pucBlock[PRE_EBD_BLOCK_BYTES], T_DRIVER_TYPE eTDriverType,
                                  CORR_PIXEL_BINNING_MODE eBinning);

}  // namespace NAMESPACE_CORR
