/*
 * Fills a slot's single-frequency correction tables with neutral entries (the handle's zero
 * wiggling table and zero fixed-pattern image, no temperature offset), plus the manual offset of
 * the slot's calibration frequency in depth units.
 */
#include "vc_TofCorrPostprocCode/Pipeline/zeaSFreqCorrTables_Corr.h"

#include <cmath>

namespace NAMESPACE_CORR {
namespace {

// The manual offset of calibration slot k in depth units: trunc(mm / unit + 0.5).
int32_t manualOffsetLSB(const GLB_FIX_VARS& fix, int k) {
    if (fix.bEnableManualOffsetCorr != 1 || k < 0 || k > 3) return 0;
    const int16_t sOffsetMM = fix.sManualOffsetCorretionMM[k];
    const float fUnit = fix.fThisUnitOfDepthMM[k];
    // A zero offset or a unit that is not positive (NaN included) gives 0. Example: 7 mm at unit 2
    // gives 3.5 + 0.5 = 4; -7 mm gives -3, since truncation goes toward zero.
    if (sOffsetMM == 0 || !(fUnit > 0.0f)) return 0;
    return static_cast<int32_t>(static_cast<float>(sOffsetMM) / fUnit + 0.5f);
}

}  // namespace

uint32_t SP_SetCorrTables(GLB_BUFFERS& g, int iSlot, SP_CORR_TABLES& t) {
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    GLB_DYN_BUFFERS& dyn = *g.pstGlbDynBuffers;
    // The & 3 keeps the slot index within the table's four entries.
    const int k = fix.ucEBD2CaliFreqID[iSlot & 3];
    t = SP_CORR_TABLES{};
    // Neutral tables: no wiggling, temperature or fixed-pattern correction.
    t.piWigLUT = dyn.piZeroLUT.data();
    t.iWigLUTLen = static_cast<int32_t>(dyn.piZeroLUT.size());
    t.iWigLUTStartMM = 0;
    const size_t uiPixels = static_cast<size_t>(fix.usOutImgWidth) * fix.usOutImgHeight;
    // Fails when the zero image is smaller than the output image.
    if (dyn.piZeroImg.size() < uiPixels) return CORR_ARITH_FAIL_ALLOCATE;
    t.piFPPNErrImage = dyn.piZeroImg.data();
    t.iTempOffsetLSB = 0;
    t.iManualOffsetLSB = manualOffsetLSB(fix, k);
    return 0;
}

}  // namespace NAMESPACE_CORR
