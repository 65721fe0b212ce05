/*
 * Turns a sub-frame's embedded status data into a fixed-size block and decodes sensor settings
 * from it. PRE_PackEbdBlock comes first, because PRE_DecodeEbdBlock reads fixed byte offsets of
 * the packed block. Multi-byte fields are read little-endian through le16 and le32. The maximum
 * frequency is decoded first, because both the modulation frequency and the integration time are
 * derived from it.
 */
#include "vc_TofCorrPostprocCode/PreProcess/zeaEmbeddedData_Corr.h"

#include <cmath>
#include <algorithm>
#include <cstring>

namespace NAMESPACE_CORR {
namespace {

uint16_t le16(const uint8_t* b, int iOffset) {
    return static_cast<uint16_t>(b[iOffset] | (b[iOffset + 1] << 8));
}

uint32_t le32(const uint8_t* b, int iOffset) {
    return static_cast<uint32_t>(b[iOffset]) | (static_cast<uint32_t>(b[iOffset + 1]) << 8) |
           (static_cast<uint32_t>(b[iOffset + 2]) << 16) | (static_cast<uint32_t>(b[iOffset + 3]) << 24);
}

int32_t maxFreqMHz(const uint8_t* b) {
    const uint32_t uiAna = le32(b, PRE_EBD_ANA_CONFIG);
    const uint32_t uiPreDiv = (uiAna >> 13) & 0x3;
    const uint32_t uiFbDiv = (uiAna >> 16) & 0x7F;
    const uint8_t* spi = b + PRE_EBD_SPI_RX_BUFFER;
    // The reference clock is an 11-bit value in tenths of MHz: the low four bits of byte 34 sit
    // above the top seven bits of byte 35. Example: 240 tenths, predivider field 0 and feedback
    // field 10 give 24.0 / 1 * 10 * 2 = 480 MHz.
    const uint32_t uiRefTenths = ((static_cast<uint32_t>(spi[34]) << 7) & 0x7FF) | (spi[35] >> 1);
    const double dRefMHz = uiRefTenths / 10.0;
    const double dMax = dRefMHz / (uiPreDiv + 1) * uiFbDiv * 2.0;
    const int32_t iMax = static_cast<int32_t>(std::round(dMax));  // half away from zero
    // A zero result, as from a reference clock that reads zero, falls back to the default.
    return iMax == 0 ? PRE_DEFAULT_MAX_FREQ_MHZ : iMax;
}

float modFreqMHz(const uint8_t* b, int32_t iMaxFreq) {
    const uint8_t ucWorkMode = b[PRE_EBD_PHASE_CTRL1] & 0x0F;
    // Any work mode other than 0 reports no modulation frequency.
    if (ucWorkMode != 0) return 0.0f;
    const uint8_t ucModFreq = b[PRE_EBD_SEQ_CTRL2] & 0x0F;
    const uint8_t ucSel = (b[PRE_EBD_SEQ_CTRL2] >> 4) & 0x07;
    const float fMax = static_cast<float>(iMaxFreq);
    // Example with a maximum of 960: selector 0 divides by 4 (240), selector 1 by 6 (160) and
    // selector 2 by 10 (96).
    if (ucSel != 3) return fMax / static_cast<float>((2 << ucSel) + 2);
    // With selector 3 the 4-bit field is the divider, and a field of 0 would divide by zero, so it
    // reports 0. Example: a field of 3 gives 960 / 4 / 3 = 80.
    if (ucModFreq == 0) return 0.0f;
    return fMax / 4.0f / static_cast<float>(ucModFreq);
}

float driverDEG(const uint8_t* b, T_DRIVER_TYPE eType) {
    const uint8_t* spi = b + PRE_EBD_SPI_RX_BUFFER;
    switch (eType) {
        case T_DRIVER_JUYOUOPN7011: return static_cast<float>(spi[32]);
        case T_DRIVER_ICHAUSTMP122: {
            // With the top bit of byte 32 set the reading is 0. Otherwise it is byte 32 doubled
            // plus half the top two bits of byte 33; e.g. bytes 25 and 0x80 give (500 + 10) / 10 =
            // 51.0.
            if ((spi[32] & 0x80) != 0) return 0.0f;
            const uint16_t usWord = static_cast<uint16_t>(spi[32] | (spi[33] << 8));
            return static_cast<float>(20 * spi[32] + 5 * (usWord >> 14)) / 10.0f;
        }
        default: {
            // A 10-bit reading, with the low two bits of byte 32 above byte 33, scaled linearly.
            const uint32_t uiRaw = ((static_cast<uint32_t>(spi[32]) << 8) | spi[33]) & 0x3FF;
            return 0.1852f * static_cast<float>(uiRaw) - 29.815f;
        }
    }
}

}  // namespace

void PRE_PackEbdBlock(const char* pcEbd, uint32_t uiEbdBytes, CORR_EBD_TYPE eType, uint8_t ucSwap, uint8_t ucShift,
                      uint8_t pucBlock[PRE_EBD_BLOCK_BYTES]) {
    // Zeroing first means a null source gives an all-zero block and bytes past the data stay 0.
    std::memset(pucBlock, 0, PRE_EBD_BLOCK_BYTES);
    if (pcEbd == nullptr) return;
    if (eType != CORR_ADDINFO_AFTER_IMG) {
        std::memcpy(pucBlock, pcEbd, std::min<uint32_t>(uiEbdBytes, PRE_EBD_BLOCK_BYTES));
        return;
    }
    // Each output byte takes one 16-bit word, so an odd last byte is ignored. Example with
    // swapping and shift 4: word 0xAB01 becomes 0x01AB, then 0x001A, and 0x1A is stored.
    const uint32_t uiWords = std::min<uint32_t>(uiEbdBytes / 2, PRE_EBD_BLOCK_BYTES);
    for (uint32_t i = 0; i < uiWords; ++i) {
        uint16_t usWord;
        std::memcpy(&usWord, pcEbd + 2 * i, sizeof(usWord));
        if (ucSwap == 1) usWord = static_cast<uint16_t>(__builtin_bswap16(usWord) >> ucShift);
        pucBlock[i] = static_cast<uint8_t>(usWord & 0xFF);
    }
}

PRE_EBD_VALUES PRE_DecodeEbdBlock(const uint8_t pucBlock[PRE_EBD_BLOCK_BYTES], T_DRIVER_TYPE eTDriverType,
                                  CORR_PIXEL_BINNING_MODE eBinning) {
    const uint8_t* b = pucBlock;
    PRE_EBD_VALUES v{};
    v.bAllZero = 1;
    for (int i = 0; i < PRE_EBD_BLOCK_BYTES; ++i) {
        if (b[i] != 0) v.bAllZero = 0;
    }
    v.iMaxFreqMHZ = maxFreqMHz(b);
    v.fModFreqMHZ = modFreqMHz(b, v.iMaxFreqMHZ);
    // Adding 0.5 before truncation rounds non-negative values to nearest, and the clamp keeps the
    // result in 16 bits. Example: maximum 960 and code 4800 give 200.5, which is stored as 200.
    const double dIntTime = 40.0 / v.iMaxFreqMHZ * le16(b, PRE_EBD_SEQ_INT_DUTY) + 0.5;
    v.usIntTimeUS = static_cast<uint16_t>(std::min(dIntTime, 65535.0));
    v.usTSensorCode = le16(b, PRE_EBD_TSENSOR_DATA) & 0x0FFF;
    v.fTDriverDEG = driverDEG(b, eTDriverType);
    v.usRoiStartX = le16(b, PRE_EBD_X_START);
    v.usRoiStartY = le16(b, PRE_EBD_Y_START);
    // A step field of 0 reads as 32.
    v.ucStepX = b[PRE_EBD_X_STEP] == 0 ? 32 : b[PRE_EBD_X_STEP];
    const uint8_t ucStepY = b[PRE_EBD_Y_STEP] == 0 ? 32 : b[PRE_EBD_Y_STEP];
    const bool bBinnedInY = eBinning >= CORR_PIXEL_BINNING_2x1 && eBinning <= CORR_PIXEL_BINNING_4x4;
    // Binning in y halves the row step, never below 1: a field of 0 (read as 32) becomes 16, and a
    // field of 1 stays 1.
    v.ucStepY = bBinnedInY ? static_cast<uint8_t>(std::max(ucStepY / 2, 1)) : ucStepY;
    v.eMirrorMode = static_cast<CORR_PIXEL_MIRROR_MODE>(b[PRE_EBD_MIRROR_CONFIG] & 0x3);
    static const CORR_PIXEL_PHASE_MODE kPhaseModes[8] = {
        CORR_PIXEL_PHASE_MODE_16, CORR_PIXEL_PHASE_MODE_8,   CORR_PIXEL_PHASE_MODE_4,   CORR_PIXEL_PHASE_MODE_2,
        CORR_PIXEL_PHASE_MODE_OFF, CORR_PIXEL_PHASE_MODE_OFF, CORR_PIXEL_PHASE_MODE_OFF, CORR_PIXEL_PHASE_MODE_OFF};
    // The three out_mode bits index an eight-entry table, so every field value has a mode, and the
    // upper four values map to OFF.
    v.ePhaseMode = kPhaseModes[(b[PRE_EBD_MIXDRV_OUTMODE] >> 5) & 0x7];
    v.usFrameID = le16(b, PRE_EBD_DEPTH_MAP_CNT);
    return v;
}

}  // namespace NAMESPACE_CORR
