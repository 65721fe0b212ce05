/*
 * Builds a table of 30 real modulation frequencies, each the PLL frequency halved and divided by 3
 * to 32, then snaps the frame's frequencies to the nearest entry. It sorts them ascending with
 * their slot ids, takes the highest as the fusion base, and gives each slot its millimetres per
 * depth unit. Call CD_BuildRealFreqTable before CD_SetFrameFreqs; otherwise snapping finds no
 * entries and keeps each frequency unchanged.
 */
#include "vc_TofCorrPostprocCode/Calculate/zeaModFreqs_Corr.h"

#include <cmath>
#include <utility>

namespace NAMESPACE_CORR {

float CD_UnitOfDepthMM(float fFreqMHz) {
    if (std::fabs(fFreqMHz) <= 1e-6f) return 0.0f;
    // Example: 100 MHz gives about 1500 mm per turn, so 0.05 mm per depth unit.
    const float fRangeMM = static_cast<float>(150000.0071246177 / static_cast<double>(fFreqMHz));
    return fRangeMM / static_cast<float>(CD_DEPTH_UNITS_PER_TURN);
}

void CD_BuildRealFreqTable(GLB_FIX_VARS& stFix, int32_t iMaxFreqMHz) {
    stFix.iMaxFreqOfRealTable = iMaxFreqMHz;
    stFix.iModFreqsRealCnt = 30;
    for (int i = 0; i < 30; ++i) {
        const int iDivider = i + 3;
        stFix.iModFreqsDivNum[i] = iDivider;
        // Example: a 600 MHz PLL gives 100 MHz at divider 3 and 9.375 MHz at divider 32.
        stFix.fModFreqsRealDivMHZ[i] = static_cast<float>(iMaxFreqMHz) * 0.5f / static_cast<float>(iDivider);
    }
}

float CD_SnapFreq(const GLB_FIX_VARS& stFix, float fFreqMHz) {
    if (std::fabs(fFreqMHz) < 1e-6f) return 0.0f;
    float fBest = fFreqMHz;  // kept when no table exists yet
    float fBestDiff = 1000000.0f;
    for (int i = 0; i < stFix.iModFreqsRealCnt; ++i) {
        const float fDiff = std::fabs(fFreqMHz - stFix.fModFreqsRealDivMHZ[i]);
        if (fDiff < fBestDiff) {
            fBestDiff = fDiff;
            fBest = stFix.fModFreqsRealDivMHZ[i];
        }
    }
    return fBest;
}

void CD_SetFrameFreqs(GLB_FIX_VARS& stFix) {
    const int iFreqs = stFix.ucModFreqsNum;
    for (int i = 0; i < 4; ++i) {
        stFix.fModFreqsRealMHZ[i] = i < iFreqs ? CD_SnapFreq(stFix, stFix.fModFreqsMHZ[i]) : 0.0f;
        stFix.fSortedModFreqsRealMHz[i] = stFix.fModFreqsRealMHZ[i];
        stFix.iSortedModFreqsIDArray[i] = i;
    }
    // Only the first iFreqs slots are sorted; the remaining slots keep 0 and their own index.
    for (int i = 0; i < iFreqs; ++i) {
        for (int j = i + 1; j < iFreqs; ++j) {
            if (stFix.fSortedModFreqsRealMHz[i] > stFix.fSortedModFreqsRealMHz[j]) {
                std::swap(stFix.fSortedModFreqsRealMHz[i], stFix.fSortedModFreqsRealMHz[j]);
                std::swap(stFix.iSortedModFreqsIDArray[i], stFix.iSortedModFreqsIDArray[j]);
            }
        }
    }
    // The last sorted slot holds the highest real frequency.
    stFix.ucFusionBaseFreqID = iFreqs > 0 ? static_cast<uint8_t>(stFix.iSortedModFreqsIDArray[iFreqs - 1]) : 0;
    for (int i = 0; i < 4; ++i) {
        stFix.fThisUnitOfDepthMM[i] = i < iFreqs ? CD_UnitOfDepthMM(stFix.fModFreqsRealMHZ[i]) : 0.0f;
    }
}

}  // namespace NAMESPACE_CORR
