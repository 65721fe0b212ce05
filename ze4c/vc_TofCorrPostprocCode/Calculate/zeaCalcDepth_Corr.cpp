/*
 * Fills the arctangent table once per buffer set, and reports a table's smallest and largest
 * entries, which the 16-bit vector depth path needs.
 */
#include "vc_TofCorrPostprocCode/Calculate/zeaCalcDepth_Corr.h"

#include <algorithm>
#include <cmath>

namespace NAMESPACE_CORR {

void CD_InitOnce(CD_GLB_BUFFERS& stCD) {
    CD_GLBVAR& vars = *stCD.pstGlbVars;
    if (vars.bHasAtan2LutCreated == 1) return;
    for (int i = 0; i < CD_ATAN2_LUT_LEN; ++i) {
        // Example: i = 4095 gives atan2 = pi/4, times 15000/pi is 3750, the one-eighth-turn entry;
        // i = 0 gives 0.
        stCD.piAtan2LUT_DistLSB[i] = static_cast<int32_t>(std::atan2(static_cast<double>(i), 4095.0) *
                                                              4774.64829275686 +
                                                          0.5);
    }
    vars.bHasAtan2LutCreated = 1;
    vars.bEnableInitOnce = 0;
}

void CD_TableRange(const int32_t* piLut, int32_t* piMin, int32_t* piMax) {
    const auto [pMin, pMax] = std::minmax_element(piLut, piLut + CD_ATAN2_LUT_LEN);
    *piMin = *pMin;
    *piMax = *pMax;
}

}  // namespace NAMESPACE_CORR
