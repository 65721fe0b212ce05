// Temperature correction: the sensor's and the illumination driver's temperatures drift
// the measured phase; a calibrated polynomial gives the drift relative to the calibration
// temperatures, converted to depth LSB of the frequency every frame.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Correct/zeaCorrectTemperature_Glb.h"

namespace NAMESPACE_CORR {

typedef struct TCorrectInputParas {
    T_GLB_BUFFERS* pThisGlbBuffer;
    uint16_t usWidth;
    uint16_t usHeight;
    float fUnitOfDepth;  // mm per depth LSB of this frequency
    uint8_t ucFreqID;    // frequency slot; above 3 counts as 0
    uint16_t usModFreqMHZ;
    float fTSensorDEG;  // this frame's sensor temperature, degrees C
    float fTDriverDEG;  // this frame's driver temperature, degrees C
    BBOOL bEnableCalcCostTime;
    BBOOL bEnableMonitorPnt;
} T_INPARAS;

// One-temperature polynomial, highest power first: order 1 p0*T + p1, order 2
// p0*T^2 + p1*T + p2, order 3 p0*T^3 + p1*T^2 + p2*T + p3. 0 for any other order or null
// coefficients.
float T_CalcPolynomialUnary(float fT, const float* pfParas, int iOrder);

// Two-temperature polynomial in X (sensor) and Y (driver): p0 + p1 X + p2 Y, then for order
// 2 and 3 the terms p3 X^2 + p4 XY + p5 Y^2, for order 3 p6 X^3 + p7 X^2 Y + p8 X Y^2 +
// p9 Y^3. 0 for any other order or null coefficients.
float T_CalcPolynomialBinary(float fX, float fY, const float* pfParas, int iOrder);

// This frame's drift of frequency slot ucFreqID into sThisTempOffsetLSB: the calibrated
// model's value at the frame's temperatures minus its value at the calibration
// temperatures, times fErrPrecisionMM / fUnitOfDepth, truncated toward zero. Without a
// module buffer or record it sets T_FAIL_INVALID_CALIPARA_POINTER (the offset stays 0).
void T_PreCalculate(const T_INPARAS& stIn, uint32_t* puiSuccFlag);

}  // namespace NAMESPACE_CORR
