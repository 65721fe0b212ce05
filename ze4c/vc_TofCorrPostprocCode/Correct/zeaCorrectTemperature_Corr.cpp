/*
 * Turns the sensor and driver temperatures of a frame into a per-frequency depth offset.
 * T_PreCalculate picks the one- or two-temperature polynomial according to which temperature
 * sources the calibration record declares. It subtracts the same polynomial at the calibration
 * temperatures, scales the difference into depth LSB and stores it in the module's shared
 * variables, where the frame's depth correction reads it.
 */
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectTemperature_Corr.h"

#include <limits>

namespace NAMESPACE_CORR {

float T_CalcPolynomialUnary(float fT, const float* p, int iOrder) {
    if (p == nullptr) return 0.0f;
    const float t2 = fT * fT;
    switch (iOrder) {
        case 1: return p[0] * fT + p[1];
        case 2: return p[0] * t2 + p[1] * fT + p[2];
        case 3: return p[0] * t2 * fT + p[1] * t2 + p[2] * fT + p[3];
        default: return 0.0f;
    }
}

float T_CalcPolynomialBinary(float fX, float fY, const float* p, int iOrder) {
    if (p == nullptr || iOrder < 1 || iOrder > 3) return 0.0f;
    float v = p[0] + p[1] * fX + p[2] * fY;
    if (iOrder >= 2) v += p[3] * fX * fX + p[4] * fX * fY + p[5] * fY * fY;
    if (iOrder == 3) v += p[6] * fX * fX * fX + p[7] * fX * fX * fY + p[8] * fX * fY * fY + p[9] * fY * fY * fY;
    return v;
}

void T_PreCalculate(const T_INPARAS& in, uint32_t* puiSuccFlag) {
    const int f = CRR_ClampSlot(in.ucFreqID);
    T_GLB_BUFFERS* block = in.pThisGlbBuffer;
    if (block == nullptr || !block->pstGlbVars || !block->pstCaliParas[f]) {
        *puiSuccFlag |= T_FAIL_INVALID_CALIPARA_POINTER;
        return;
    }
    T_GLB_VARS& vars = *block->pstGlbVars;
    const T_CALI_PARAS& cali = *block->pstCaliParas[f];
    // Reset before any later return, so an unusable depth unit, or a record with neither a
    // recognised sensor nor driver type, leaves the offset at 0.
    vars.sThisTempOffsetLSB[f] = 0;

    const bool bSensor = cali.eTSensorType == T_SENSOR_ZEF4471;
    const bool bDriver = cali.eTDriverType >= T_DRIVER_GUANGZI3021 && cali.eTDriverType <= T_DRIVER_ICHAUSTMP122;
    const float* p = cali.fTempFitParas;
    // The fit mode doubles as the polynomial order; a mode outside 1..3 makes both evaluations 0,
    // so the drift is 0.
    const int n = cali.ucFitMode;
    float fDriftUnits = 0.0f;
    if (bSensor && bDriver) {
        fDriftUnits = T_CalcPolynomialBinary(in.fTSensorDEG, in.fTDriverDEG, p, n) -
                      T_CalcPolynomialBinary(cali.fTSensor, cali.fTDriver, p, n);
    } else if (bSensor) {
        fDriftUnits = T_CalcPolynomialUnary(in.fTSensorDEG, p, n) - T_CalcPolynomialUnary(cali.fTSensor, p, n);
    } else if (bDriver) {
        fDriftUnits = T_CalcPolynomialUnary(in.fTDriverDEG, p, n) - T_CalcPolynomialUnary(cali.fTDriver, p, n);
    }
    if (!CRR_IsUsableDivisor(in.fUnitOfDepth)) return;
    // Truncated toward zero, no rounding; saturated to the 16-bit offset.
    const int32_t iLSB = CRR_Trunc(static_cast<double>(fDriftUnits * cali.fErrPrecisionMM / in.fUnitOfDepth));
    constexpr int32_t kMin = std::numeric_limits<int16_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int16_t>::max();
    vars.sThisTempOffsetLSB[f] = static_cast<int16_t>(iLSB < kMin ? kMin : (iLSB > kMax ? kMax : iLSB));
}

}  // namespace NAMESPACE_CORR
