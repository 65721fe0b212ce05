#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseTables_PP.h"

#include <algorithm>
#include <cmath>

namespace NAMESPACE_PP {

void DEN_BuildGaussTable(std::vector<uint32_t>& table, int iSigma, int iLen) {
    table.assign(static_cast<size_t>(iLen) + 1, 0);
    const double twoSigma2 = 2.0 * iSigma * iSigma + 1e-6;
    for (int d = 0; d < iLen; ++d) {
        table[d] = static_cast<uint32_t>(DEN_WEIGHT_ONE * std::exp(-static_cast<double>(d) * d / twoSigma2) + 0.5);
    }
}

void DEN_CopyExclusions(const uint8_t* pucFlag, int iWidth, int iHeight, const RECT16S& rs, int iRadius,
                        uint16_t* pusOut) {
    const int w = rs.sXR - rs.sXL + 1 + 2 * iRadius;
    const int h = rs.sYB - rs.sYT + 1 + 2 * iRadius;
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = pucFlag + static_cast<size_t>(std::clamp(rs.sYT - iRadius + y, 0, iHeight - 1)) * iWidth;
        uint16_t* dst = pusOut + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const uint8_t f = src[std::clamp(rs.sXL - iRadius + x, 0, iWidth - 1)];
            dst[x] = (f & DEN_FLAG_EXCLUDED) != 0 ? 0xFFFF : 0;
        }
    }
}

}  // namespace NAMESPACE_PP
